#include "blurmap/map_files.h"
#include "blurmap/run_files.h"

#include "reference/map_files_reference.h"

#include "map_fixtures.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using map_fixtures::Capture;
using map_fixtures::empty_maps;
using map_fixtures::named_lenses;
namespace fs = std::filesystem;

const char* const output_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                    "dist.dat",     "best.dat", "labels.dat"};

// What a writer left in a fresh folder: the seven files by name, and the
// best cell it returned.
struct Written {
    std::map<std::string, std::string> files;
    BestCell best;
};

template <typename Writer>
Written write_in_scratch(Writer write) {
    test_support::ScratchDir dir;
    const fs::path start = fs::current_path();
    fs::current_path(dir.path);
    Written written;
    written.best = write();
    fs::current_path(start);
    for (const char* name : output_files) written.files[name] = test_support::read_file(dir / name);
    return written;
}

Written program_files(const Maps& maps, LensList& list) {
    return write_in_scratch([&] { return write_map_files(maps, list); });
}

Written reference_files(const Maps& maps, LensList& list) {
    return write_in_scratch([&] { return write_map_files_reference(maps, list); });
}

// A table of 1000 lenses, every lens number a cell may name.
std::unique_ptr<LensList> full_list() {
    auto list = std::make_unique<LensList>();
    list->crop_factor = 1;
    for (int k = 0; k < Nlens_max; ++k) {
        Lens& lens = list->lenses[k];
        std::snprintf(lens.name, sizeof lens.name, "L%d", k);
        lens.number = k;
        lens.focal = 0.05;
    }
    list->lens_count = Nlens_max;
    return list;
}

void expect_same_files(const Written& got, const Written& want) {
    for (const char* name : output_files) {
        const std::string& g = got.files.at(name);
        const std::string& w = want.files.at(name);
        if (g == w) continue;
        size_t at = 0;
        while (at < g.size() && at < w.size() && g[at] == w[at]) ++at;
        ADD_FAILURE() << name << " from byte " << at << ": \"" << g.substr(at, 40)
                      << "\" against \"" << w.substr(at, 40) << "\"";
    }
    EXPECT_EQ(got.best.best_row, want.best.best_row);
    EXPECT_EQ(got.best.best_col, want.best.best_col);
    EXPECT_EQ(got.best.best_advantage, want.best.best_advantage);
}

// Maps with every kind of value a field can meet: ordinary figures and
// f-numbers, long runs of one value (copied, not formed again), values
// wider than their fields, too wide for the short form, negative zero,
// the smallest and largest floats, infinities and NaN of both signs, and
// lens numbers of every width (those beyond the table only where the
// figure is not positive, so that no label count reaches for them).
std::unique_ptr<Maps> varied_maps() {
    auto maps = empty_maps();
    std::mt19937 draw(99);
    const float odd[] = {-0.0f, 0.0f, 0.0005f, -0.0005f, 0.25f, 0.75f, 2.5f, 1e-45f, 9.9995f,
                         99999.99f, 1e7f, 1e8f, 123456789.0f, 1e9f, 1e20f, -1e20f,
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::nanf(""), -std::nanf("")};
    const int32_t ids[] = {0, 7, 42, 999, 1000, -5, 123456, -2147483647 - 1, 2147483647};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            float* cells[] = {&maps->bokeh_map[i][j], &maps->apert_map[i][j],
                              &maps->dist_map[i][j], &maps->advantage_map[i][j]};
            for (float* cell : cells) {
                unsigned kind = draw() % 8;
                if (kind < 3 && j > 0) {
                    *cell = *(cell - 1);  // the same as the cell before
                } else if (kind < 5) {
                    *cell = std::ldexp(static_cast<float>(draw() % 100000), -static_cast<int>(draw() % 12));
                } else if (kind < 7) {
                    *cell = odd[draw() % std::size(odd)];
                }  // else stays -1
            }
            maps->id_map[i][j] = ids[draw() % std::size(ids)];
            if (draw() % 3 == 0 && j > 0) maps->id_map[i][j] = maps->id_map[i][j - 1];
            int32_t id = maps->id_map[i][j];
            if (maps->bokeh_map[i][j] > 0 && (id < 0 || id >= Nlens_max)) maps->id_map[i][j] = 999;
        }
    }
    return maps;
}

TEST(WriteMapFiles, WritesWhatTheReferenceWrites) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto maps = variant == 0 ? varied_maps() : empty_maps();
        if (variant == 2) {
            maps->advantage_map[7][3] = 2.5f;  // ties: the first written stays
            maps->advantage_map[7][2] = 2.5f;
            maps->advantage_map[9][0] = 2.5f;
            maps->advantage_map[5][5] = std::nanf("");  // never compares higher
        }
        auto list = full_list();
        auto reference_list = full_list();
        Written got = program_files(*maps, *list);
        Written want = reference_files(*maps, *reference_list);
        expect_same_files(got, want);
    }
}

TEST(FnumbersFile, OneLineForEachRunOfALabelledRow) {
    auto maps = empty_maps();
    // Row 95: a one-column run at each end and one lens in between.
    maps->id_map[95][0] = 2;
    maps->apert_map[95][0] = 1.4f;
    maps->dist_map[95][0] = 0.5f;
    for (int j = 1; j < 299; ++j) {
        maps->id_map[95][j] = 1;
        maps->apert_map[95][j] = j % 2 ? 2.0f : 4.0f;
        maps->dist_map[95][j] = 1.25f;
    }
    maps->id_map[95][299] = 3;
    maps->apert_map[95][299] = 5.6f;
    maps->dist_map[95][299] = 10;
    // Row 155: a short run at the right end, column 299 included.
    for (int j = 0; j < 300; ++j) {
        maps->id_map[155][j] = j < 280 ? 4 : 5;
        maps->apert_map[155][j] = j < 299 ? 2.0f : 4.0f;
        maps->dist_map[155][j] = 3;
    }
    // Row 259: no lens gives DOF_min anywhere (lens 0, every value -1).
    auto list = full_list();
    Written written = program_files(*maps, *list);
    EXPECT_EQ(written.files["Fnumbers.dat"], reference_files(*maps, *list).files["Fnumbers.dat"]);
    EXPECT_EQ(written.files["Fnumbers.dat"],
              "   25.0 95 \"f1.4 (0.5m)\"\n"
              "  149.5 95 \"f3.0 (1.2m)\"\n"  // 1.25 is held as a float below 1.25
              "  275.0 95 \"f5.6 (10.0m)\"\n"
              "  139.5 155 \"f2.0 (3.0m)\"\n"
              "  275.0 155 \"f2.1 (3.0m)\"\n"
              "  149.5 259 \"f-1.0 (-1.0m)\"\n");
}

TEST(LabelsFile, MeanCellOfEachWinningLensInTableOrder) {
    auto maps = empty_maps();
    auto list = named_lenses({"Far", "Never", "Near", "Idle"});
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) maps->id_map[i][j] = 3;  // with figure -1
    }
    const struct {
        int i, j, id;
        float bokeh;
    } wins[] = {
        {10, 20, 0, 3.0f}, {10, 21, 0, 1e-3f}, {12, 20, 0, 9.0f},
        {5, 5, 1, 0.0f},  // a zero figure is no win
        {0, 0, 2, 1.0f},
    };
    for (const auto& w : wins) {
        maps->id_map[w.i][w.j] = w.id;
        maps->bokeh_map[w.i][w.j] = w.bokeh;
    }
    EXPECT_EQ(program_files(*maps, *list).files["labels.dat"],
              "   20.3    10.7 Far\n"
              "    0.0     0.0 Near\n");
}

// A reader splits the matrix files by each form's width and reads its
// values by its pattern; the writer forms them from width and decimals.
TEST(MatrixForms, PatternIsPrintfOfWidthAndDecimals) {
    auto printed = [](const char* pattern, auto... values) {
        char text[64];
        std::snprintf(text, sizeof text, pattern, values...);
        return std::string(text);
    };
    for (const MatrixForm& form : matrix_forms) {
        SCOPED_TRACE(form.name);
        for (float v : {-1.0f, 0.0f, 2.5f, 12.345678f, 123456.78f}) {
            if (form.decimals < 0) {
                const int id = static_cast<int>(v);
                EXPECT_EQ(printed(form.pattern, id), printed("%*d", form.width, id));
            } else {
                const double x = static_cast<double>(v);
                EXPECT_EQ(printed(form.pattern, x), printed("%*.*f", form.width, form.decimals, x));
            }
        }
    }
}

TEST(Summary, NamesTheBestCellOrSaysThereIsNone) {
    auto maps = empty_maps();
    auto list = named_lenses({"A50", "B100"});
    maps->id_map[3][5] = 1;
    maps->advantage_map[3][5] = 2.25f;
    Capture capture;
    print_summary(capture.out, "standard output", {2.25, 3, 5}, *maps, *list);
    // L of row 3 = 0.10352542631342089 m, S of column 5 = 1.0800523745162529 m.
    EXPECT_EQ(capture.take(),
              "\n  The best bokeh advantage =  2.250 for the lens B100 (f=100) at L= 0.104, S=   1.1\n\n");

    Capture none;
    print_summary(none.out, "standard output", {-1, -1, -1}, *maps, *list);
    EXPECT_EQ(none.take(),
              "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n");
}

}  // namespace
