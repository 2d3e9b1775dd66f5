// The page's WebAssembly module against the native build, on the lens
// lists that hold blurmap's evaluation to its straightforward build: the
// maps, the runner-ups and the axes bit for bit, the seven files and the
// summary byte for byte, and the advantages the page draws as the values
// best.dat prints.  The module runs in node, the engine of chromium.
#include "blurmap-page/matrix_text.h"
#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"
#include "blurmap/optics.h"

#include "lens_lists.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const char* const run_files[] = {"Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat",
                                 "dist.dat",     "best.dat", "labels.dat"};

std::string bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// The first of `count` values of two byte images that differ, or -1.
template <class T>
long first_difference(const std::string& got, const void* want, size_t count) {
    if (got.size() != count * sizeof(T)) return 0;
    for (size_t k = 0; k < count; ++k) {
        if (std::memcmp(got.data() + k * sizeof(T), static_cast<const char*>(want) + k * sizeof(T), sizeof(T)) != 0)
            return static_cast<long>(k);
    }
    return -1;
}

// The values of best.dat, read back as a reader of the file reads them:
// field by field (the fields may touch), each by strtod.
std::vector<double> printed_advantages(const std::string& best) {
    MatrixText m;
    m.text = best;
    EXPECT_EQ(split_matrix(best_form, m).fault.kind, RowFault::none);
    std::vector<double> values;
    for (int k = 0; k < Ncells; ++k) values.push_back(std::strtod(std::string(m.at(k)).c_str(), nullptr));
    return values;
}

TEST(PageModule, EvaluatesAndFormsAsTheNativeBuildDoes) {
    if (std::string(NODE_EXE).empty()) GTEST_SKIP() << "node is not installed: the page's module is not run";
    for (const lens_lists::Case& c : lens_lists::differential_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        fs::create_directory(dir / "native");
        fs::create_directory(dir / "module");
        write_file(dir / "native" / "lenses.txt", c.lenses);
        RunOptions options;
        options.cwd = dir / "native";
        const RunResult native = test_support::run(BLURMAP_EXE, {c.DOF_min}, options);
        ASSERT_EQ(native.status, 0) << native.err;

        const double DOF_min = read_DOF_min(c.DOF_min.c_str());
        const RunResult module = test_support::run(
            NODE_EXE, {RUN_MODULE_MJS, PAGE_MODULE, (dir / "native" / "lenses.txt").string(), bits_of(DOF_min),
                       (dir / "module").string()});
        ASSERT_EQ(module.status, 0) << module.err;

        for (const char* name : run_files) {
            EXPECT_TRUE(read_file(dir / "module" / name) == read_file(dir / "native" / name)) << name;
        }
        EXPECT_EQ(read_file(dir / "module" / "summary.txt"), native.out);

        auto list = lens_lists::read(c.lenses);
        auto maps = std::make_unique<Maps>();
        auto runner_ups = std::make_unique<RunnerUpMap>();
        evaluate_grid(DOF_min, *list, *maps, *runner_ups);
        constexpr size_t cells = Ngrid * Ngrid;
        EXPECT_EQ(first_difference<float>(read_file(dir / "module" / "maps.bin"), maps.get(), 5 * cells), -1)
            << "the maps, value " << first_difference<float>(read_file(dir / "module" / "maps.bin"), maps.get(), 5 * cells);
        EXPECT_EQ(first_difference<int32_t>(read_file(dir / "module" / "runner_ups.bin"), runner_ups.get(), cells), -1);
        std::vector<int32_t> ids(cells);
        for (int i = 0; i < Ngrid; ++i)
            for (int j = 0; j < Ngrid; ++j) ids[static_cast<size_t>(i * Ngrid + j)] = id_in_file(*maps, i, j);
        EXPECT_EQ(first_difference<int32_t>(read_file(dir / "module" / "ids.bin"), ids.data(), cells), -1);
        const std::vector<double> printed = printed_advantages(read_file(dir / "native" / "best.dat"));
        ASSERT_EQ(printed.size(), cells);
        // NaN is drawn as no advantage whatever its bits.
        const std::string advantages = read_file(dir / "module" / "advantages.bin");
        ASSERT_EQ(advantages.size(), cells * sizeof(double));
        for (size_t k = 0; k < cells; ++k) {
            double v;
            std::memcpy(&v, advantages.data() + k * sizeof v, sizeof v);
            if (std::isnan(v) && std::isnan(printed[k])) continue;
            ASSERT_EQ(bits_of(v), bits_of(printed[k])) << "cell " << k << ": " << v << " against " << printed[k];
        }
        double axes[2 * Ngrid];
        for (int k = 0; k < Ngrid; ++k) {
            axes[k] = L_of_row(k);
            axes[Ngrid + k] = S_of_col(k);
        }
        EXPECT_EQ(first_difference<double>(read_file(dir / "module" / "axes.bin"), axes, 2 * Ngrid), -1);
    }
}

}  // namespace
