// The picture of a blurmap run: plots/blurmap.gp and its reader of the
// matrix files, plots/read_grid.gp.
#include "plot_support.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plot_support::gnuplot;
using plot_support::no_gnuplot;
using plot_support::png_size;
using plot_support::PngSize;
using plot_support::run_script;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const fs::path plots = PLOTS_DIR;
const PngSize picture_size{1600, 720};

// A real blurmap run in `folder`, which is created.
void run_blurmap(const fs::path& folder, const std::string& lenses, const std::string& DOF_min) {
    fs::create_directories(folder);
    write_file(folder / "lenses.txt", lenses);
    test_support::RunOptions options;
    options.cwd = folder;
    RunResult run = test_support::run(BLURMAP_EXE, {DOF_min}, options);
    ASSERT_EQ(run.status, 0) << run.err;
}

TEST(BlurmapPlot, DrawsTheExampleRun) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    run_blurmap(dir / "run", read_file(EXAMPLE_LENSES), "0.1");

    RunResult plot = run_script(plots / "blurmap.gp", {"run"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "run" / "blurmap.png"), picture_size);

    // A picture named on the command line is taken from the caller's
    // folder, not from the run folder that the script moves into.
    plot = run_script(plots / "blurmap.gp", {"run", "map.png"}, dir.path);
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(png_size(dir / "map.png"), picture_size);
    EXPECT_FALSE(fs::exists(dir / "run" / "map.png"));
}

struct OddRun {
    const char* what;
    const char* lenses;
    const char* DOF_min;
};

// Runs whose files are all -1, or whose advantages fill their fields.
const OddRun odd_runs[] = {
    {"no lens gives DOF_min anywhere", "1.0\nShort50 50 1.8 2\n", "10"},
    {"a single lens: no advantage anywhere", "1.0\nNifty50 50 1.8 22\n", "0.1"},
    // Advantages of 100 and more: every field of best.dat touches the next.
    {"a tele against a wide angle", "1.0\nTele400_f2 400 2 32\nWide10_f22 10 22 22\n", "0"},
};

TEST(BlurmapPlot, DrawsRunsWithBlankOrFullFields) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    for (const OddRun& odd : odd_runs) {
        SCOPED_TRACE(odd.what);
        ScratchDir dir;
        run_blurmap(dir.path, odd.lenses, odd.DOF_min);
        RunResult plot = run_script(plots / "blurmap.gp", {"."}, dir.path);
        EXPECT_EQ(plot.status, 0);
        EXPECT_EQ(plot.err, "");
        EXPECT_EQ(png_size(dir / "blurmap.png"), picture_size);
    }
}

TEST(BlurmapPlot, ShellAndPipeNamesAreOnlyNames) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    // gnuplot runs a file name that begins with "<" and writes to one that
    // begins with "|" through the shell: these must stay plain names.
    ScratchDir dir;
    run_blurmap(dir / "<touch run-was-shell;", read_file(EXAMPLE_LENSES), "0.1");
    RunResult plot = run_script(plots / "blurmap.gp", {"<touch run-was-shell;", "|touch picture-was-pipe"},
                                dir.path);
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(png_size(dir / "|touch picture-was-pipe"), picture_size);
    for (const fs::path& folder : {dir.path, dir / "<touch run-was-shell;"}) {
        EXPECT_FALSE(fs::exists(folder / "run-was-shell"));
        EXPECT_FALSE(fs::exists(folder / "picture-was-pipe"));
    }
}

TEST(BlurmapPlot, RefusesWhatItCannotDraw) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    RunResult plot = run_script(plots / "blurmap.gp", {}, dir.path);
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.err, "usage: gnuplot -c blurmap.gp RUN [PICTURE]\n");

    plot = run_script(plots / "blurmap.gp", {"no-such-run"}, dir.path);
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find("Can't change to this directory"), std::string::npos) << plot.err;

    // A run that broke off before best.dat was written.
    run_blurmap(dir / "run", read_file(EXAMPLE_LENSES), "0.1");
    fs::remove(dir / "run" / "best.dat");
    plot = run_script(plots / "blurmap.gp", {"run"}, dir.path);
    EXPECT_EQ(plot.status, 1);
    EXPECT_TRUE(plot.err.ends_with("blurmap.gp: best.dat: 0 lines, expected the 300 rows of the grid\n"))
        << plot.err;
    EXPECT_FALSE(fs::exists(dir / "run" / "blurmap.png"));
}

// ---- the reader of the matrix files ----

// Reads `file` of `dir` through read_grid.gp and returns the datablock.
RunResult read_grid(const ScratchDir& dir, const std::string& file, int decimals) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    std::string commands = "call \"" + (plots / "read_grid.gp").string() + "\" \"" + file + "\" " +
                           std::to_string(decimals) + " \"$grid\"; set print \"grid.txt\"; print $grid";
    return test_support::run(gnuplot().string(), {"-e", commands}, options);
}

std::vector<std::vector<std::string>> words_of(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;  // gnuplot ends a printed datablock with a blank line
        std::istringstream words(line);
        rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return rows;
}

std::string repeat(const std::string& field, int times) {
    std::string row;
    for (int k = 0; k < times; ++k) row += field;
    return row;
}

// A row of best.dat as blurmap writes it, "%7.3f" for each value: padded
// to seven columns, or in full when wider.
std::string best_row(const std::vector<std::string>& values) {
    std::string row;
    for (const std::string& value : values) row += std::string(value.size() < 7 ? 7 - value.size() : 0, ' ') + value;
    return row;
}

std::vector<std::string> values(std::vector<std::string> first, int times, const std::string& then) {
    first.insert(first.end(), static_cast<size_t>(times), then);
    return first;
}

TEST(ReadGrid, CutsTouchingFieldsAtTheirDecimals) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    std::vector<std::vector<std::string>> rows(300, values({}, 300, "1.000"));
    rows[1] = values({}, 300, "150.891");                               // as wide as the field
    rows[2] = values({"-1.000", "1234.567"}, 298, "2.000");             // wider than the field
    rows[3] = values({"inf", "nan", "-nan", "1234.567"}, 296, "1.000");  // no point to cut at
    rows[4] = values(values({}, 200, "nan"), 100, "1.000");             // 1400 characters without a point
    rows[299] = values(values({}, 299, "0.500"), 1, "12345678.000");
    std::string text;
    for (const auto& row : rows) text += best_row(row) + "\n";
    ScratchDir dir;
    write_file(dir / "best.dat", text);

    RunResult read = read_grid(dir, "best.dat", 3);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(words_of(read_file(dir / "grid.txt")), rows);
}

TEST(ReadGrid, RefusesAFileThatIsNotTheGrid) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    const std::string row = repeat("   7", 300) + "\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"a row short", repeat(row, 299), "read_grid.gp: id.dat: 299 lines, expected the 300 rows of the grid\n"},
        {"a row more", repeat(row, 301), "read_grid.gp: id.dat: 301 lines, expected the 300 rows of the grid\n"},
        {"a field short", repeat(row, 7) + repeat("   7", 299) + "\n" + repeat(row, 292),
         "read_grid.gp: id.dat: row 7 holds 299 values, expected 300\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "id.dat", c.text);
        RunResult read = read_grid(dir, "id.dat", 0);
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.err, c.message);
    }
}

}  // namespace
