// examples/run, the README's main job: both programs on the bundled
// examples, the page of the blurmap run, and the picture of each run.
#include "plot_support.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using plot_support::gnuplot;
using plot_support::no_gnuplot;
using plot_support::png_size;
using plot_support::PngSize;
using test_support::RunResult;
using test_support::ScratchDir;

RunResult run_examples(const ScratchDir& dir, const std::string& gnuplot_setting) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 120;
    return test_support::run("/usr/bin/env", {"BIN=" BIN_DIR, gnuplot_setting, EXAMPLES_RUN, "out"}, options);
}

// shadecurve joins the main job once it is built and its example is there.
bool shadecurve_runs() {
    return fs::exists(fs::path(BIN_DIR) / "shadecurve") &&
           fs::exists(fs::path(EXAMPLES_RUN).parent_path() / "flatfield.txt");
}

TEST(ExamplesRun, DrawsThePictureOfEachRun) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    RunResult run = run_examples(dir, "GNUPLOT=" + gnuplot().string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(png_size(dir / "out" / "blurmap" / "blurmap.png"), (PngSize{1600, 720}));
    if (shadecurve_runs()) {
        EXPECT_EQ(png_size(dir / "out" / "shadecurve" / "shadecurve.png"), (PngSize{1200, 900}));
        EXPECT_EQ(png_size(dir / "out" / "shadecurve" / "vignetting-ev.png"), (PngSize{1200, 900}));
        // It ends with vignexport's report and a lensfun profile of the example.
        EXPECT_NE(run.out.find("\nfall-off "), std::string::npos) << run.out;
        EXPECT_NE(test_support::read_file(dir / "out" / "shadecurve" / "lensfun.xml").find("<vignetting model=\"pa\""),
                  std::string::npos);
    } else {
        EXPECT_FALSE(fs::exists(dir / "out" / "shadecurve"));
    }
    // The raw flat field through flatrings and shadecurve.
    EXPECT_EQ(png_size(dir / "out" / "flatrings" / "shadecurve.png"), (PngSize{1200, 900}));
}

TEST(ExamplesRun, WithoutGnuplotSaysHowToInstallIt) {
    ScratchDir dir;
    RunResult run = run_examples(dir, "GNUPLOT=/nonexistent/gnuplot");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("== no pictures: gnuplot is not installed.\n"
                           "   On Debian or Ubuntu: sudo apt-get install gnuplot-nox, then run this again.\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::exists(dir / "out" / "blurmap" / "best.dat"));
    EXPECT_FALSE(fs::exists(dir / "out" / "blurmap" / "blurmap.png"));
    // The page needs no gnuplot.
    EXPECT_TRUE(fs::exists(dir / "out" / "blurmap" / "blurmap.html"));
    EXPECT_TRUE(fs::exists(dir / "out" / "flatrings" / "vign_params.dat"));
}

}  // namespace
