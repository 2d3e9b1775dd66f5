// The picture of a shadecurve run: plots/shadecurve.gp and its readers of
// vign_params.dat and of the measurement file.
#include "plot_support.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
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
const PngSize picture_size{1200, 900};

// The fixture: 41 records of a flat field with a little noise, and the
// vign_params.dat of an even-powers fit with six coefficients, its offsets
// and coefficients worked out from the records apart from this project.
const fs::path fit_run = fs::path(FIXTURES_DIR) / "fit";

TEST(ShadecurvePlot, DrawsTheFixtureRun) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    fs::create_directory(dir / "run");
    fs::copy(fit_run / "flat.txt", dir / "run");
    fs::copy(fit_run / "vign_params.dat", dir / "run");

    RunResult plot = run_script(plots / "shadecurve.gp", {"run", "flat.txt"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "run" / "shadecurve.png"), picture_size);

    // A picture named on the command line is taken from the caller's folder.
    plot = run_script(plots / "shadecurve.gp", {"run", "flat.txt", "fit.png"}, dir.path);
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(png_size(dir / "fit.png"), picture_size);

    // With a title naming what was measured, to the run's own picture.
    fs::remove(dir / "run" / "shadecurve.png");
    plot = run_script(plots / "shadecurve.gp", {"run", "flat.txt", "", "Zoom_24-70 f/2.8 {x}^2 @ 35 mm"}, dir.path);
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "run" / "shadecurve.png"), picture_size);
}

struct OddRun {
    const char* what;
    const char* params;
    const char* records;
};

const char* const three_records =
    "0.0 1000 1100 900 0 0 0\n"
    "0.5 900 1000 800 0 0 0\n"
    "1.0 700 800 600 0 0 0\n";

const OddRun odd_runs[] = {
    {"fits that are not finite: points only",
     "   3 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
     "            NaN            NaN            NaN\n"
     "      -Infinity      +Infinity            NaN\n"
     "            NaN            NaN            NaN\n"
     "  6.9314718E+00  1.0000000-100 -3.4000000E-01\n",
     // Two nonzero bval of channel 1; every other one is zero, a log of -inf.
     "0.0 1000 1100 900 1.0 0 0\n"
     "0.5 900 1000 800 0.9 0 0\n"
     "1.0 700 800 600 0 0 0\n"},
    {"every bval zero: channel 4 alone",
     "   2 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
     "  0.0000000E+00  0.0000000E+00\n"
     "  0.0000000E+00  0.0000000E+00\n"
     "  0.0000000E+00  0.0000000E+00\n"
     "  6.9314718E+00 -1.5000000E-01\n",
     three_records},
    {"a run stopped before channel 4 (a singular fit)",
     "   2 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
     "  0.0000000E+00  0.0000000E+00\n"
     "  0.0000000E+00  0.0000000E+00\n"
     "  0.0000000E+00  0.0000000E+00\n",
     three_records},
};

TEST(ShadecurvePlot, DrawsRunsWithoutAFiniteFit) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    for (const OddRun& odd : odd_runs) {
        SCOPED_TRACE(odd.what);
        ScratchDir dir;
        write_file(dir / "vign_params.dat", odd.params);
        write_file(dir / "m.txt", odd.records);
        RunResult plot = run_script(plots / "shadecurve.gp", {".", "m.txt"}, dir.path);
        EXPECT_EQ(plot.status, 0);
        EXPECT_EQ(plot.err, "");
        EXPECT_EQ(png_size(dir / "shadecurve.png"), picture_size);
    }
}

TEST(ShadecurvePlot, RefusesWhatItCannotDraw) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    const std::string params = read_file(fit_run / "vign_params.dat");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string params;  // vign_params.dat, none when empty
        std::string records;
        const char* last_line;  // of standard error; gnuplot's own warnings may come first
    };
    const Case cases[] = {
        {"no measurement file named", {"."}, params, three_records,
         "usage: gnuplot -c shadecurve.gp RUN MEASUREMENTS [PICTURE [TITLE]]"},
        {"no vign_params.dat", {".", "m.txt"}, "", three_records,
         "shadecurve.gp: vign_params.dat is missing or empty"},
        {"Npoly 0: the run stopped at once", {".", "m.txt"},
         "   0            NaN            NaN            NaN\n", three_records,
         "shadecurve.gp: vign_params.dat gives 0 coefficients: no curve to draw"},
        {"an empty measurement file", {".", "m.txt"}, params, "",
         "shadecurve.gp: m.txt holds no complete record: no point to draw"},
        {"no such measurement file", {".", "nosuch.txt"}, params, three_records,
         "shadecurve.gp: nosuch.txt holds no complete record: no point to draw"},
        // Free-form forms that a blank-separated reading would take for
        // other numbers than shadecurve did.
        {"commas", {".", "m.txt"}, params, "0.0,1000,1100,900,1,1,1\n",
         "shadecurve.gp: m.txt: record 1 holds \"0.0,1000,1100,900,1,1,1\": values parted by commas, "
         "null values, slashes and repeat counts are not read here"},
        {"a repeat count", {".", "m.txt"}, params, "0.0 1000 1100 900 1 1 1\n0.1 3*950 1 1 1\n",
         "shadecurve.gp: m.txt: record 2 holds \"3*950\": values parted by commas, "
         "null values, slashes and repeat counts are not read here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (!c.params.empty()) write_file(dir / "vign_params.dat", c.params);
        write_file(dir / "m.txt", c.records);
        RunResult plot = run_script(plots / "shadecurve.gp", c.args, dir.path);
        EXPECT_EQ(plot.status, 1);
        std::string err = plot.err;
        if (err.ends_with("\n")) err.pop_back();
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.last_line) << plot.err;
        EXPECT_FALSE(fs::exists(dir / "shadecurve.png"));
    }
}

// Runs gnuplot with `commands` in `dir`, after loading the readers' folder
// path into `plots`.
RunResult run_commands(const ScratchDir& dir, const std::string& commands) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(gnuplot().string(), {"-e", "plots = \"" + plots.string() + "\"; " + commands},
                             options);
}

TEST(ReadParams, TakesEveryFieldOfTheParameterFile) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    // Three-digit exponents have no letter; a reader that stops at the sign
    // takes "1.0000000-100" for 1.
    write_file(dir / "vign_params.dat",
               "   3 -1.6447376E-01  0.0000000E+00            NaN\n"
               "  1.0000000-100 -2.5000000+100  4.9406565-324\n"
               "      +Infinity      -Infinity -0.0000000E+00\n"
               "  7.4949477E+00\n");
    RunResult read = run_commands(dir,
        "call plots.\"/read_params.gp\" \"vign_params.dat\"; set print \"params.txt\"; "
        "print sprintf(\"%d lines, Npoly %g, offsets %.8g %.8g %g\", params_lines, params_npoly, "
        "params_offset[1], params_offset[2], params_offset[3]); "
        "do for [c = 1:4] { print sprintf(\"%d: %d values: %.8g %.8g %.8g\", c, params_count[c], "
        "params_coef[(c-1)*20+1], params_coef[(c-1)*20+2], params_coef[(c-1)*20+3]) }");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(read_file(dir / "params.txt"),
              "4 lines, Npoly 3, offsets -0.16447376 0 nan\n"
              "1: 3 values: 1e-100 -2.5e+100 4.9406565e-324\n"
              "2: 3 values: inf -inf -0\n"
              "3: 1 values: 7.4949477 nan nan\n"
              "4: 0 values: nan nan nan\n");
}

TEST(ReadMeasurements, TakesRecordsAsShadecurveDoes) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    write_file(dir / "m.txt",
               "0.0 1000 1100 900 1.0 1.0 1.0\r\n"      // CR LF line ends
               "\n"                                      // blank lines are passed over
               " 0.1 990 1090\n"                          // a record over three lines
               "   890 0.99\n"
               " 0.98 0.97 8 9 10\n"                      // what follows the seventh value is not read
               "0.2 1.5D3 1.5d3 1.5-3 2+4 9.5E-01 nan\n"  // D and letterless exponents
               "0.3 1 2 3\n");                            // cut short by the end of the file
    RunResult read = run_commands(dir,
        "call plots.\"/read_measurements.gp\" \"m.txt\" \"$m\"; set print \"m.out\"; "
        "print meas_records; print $m");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read_file(dir / "m.out"),
              "3\n"
              " 0.0 1000 1100 900 1.0 1.0 1.0\n"
              " 0.1 990 1090 890 0.99 0.98 0.97\n"
              " 0.2 1.5E3 1.5E3 1.5E-3 2E+4 9.5E-01 nan\n"
              "\n");
}

}  // namespace
