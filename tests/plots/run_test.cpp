// examples/run, the README's main job: both programs on the bundled
// examples, the page of the blurmap run, and the picture of each run.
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
    // The bundled zoom's session, and the gain maps of one photograph.
    EXPECT_EQ(png_size(dir / "out" / "profile" / "falloff.png"), (PngSize{1400, 700}));
    EXPECT_EQ(png_size(dir / "out" / "profile" / "Example_Zoom_24-70mm" / "24mm-f2.8" / "vignetting-ev.png"),
              (PngSize{1200, 900}));
    EXPECT_TRUE(fs::exists(dir / "out" / "maps.bin"));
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
    // vignprofile draws with the same gnuplot: none.
    const std::string xml = test_support::read_file(dir / "out" / "profile" / "lensfun.xml");
    EXPECT_NE(xml.find("<vignetting model=\"pa\" focal=\"70\" aperture=\"8\""), std::string::npos) << xml;
    EXPECT_FALSE(fs::exists(dir / "out" / "profile" / "falloff.png"));
}

// The usage on --help, a refusal of any other option or of a second folder,
// and never a folder made for them.
TEST(ExamplesRun, SaysHowItIsUsed) {
    const std::string usage = std::string("Usage: ") + EXAMPLES_RUN + " [OUT]\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err_start;
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--out"}, 2, "", std::string(EXAMPLES_RUN) + ": unknown option --out\n" + usage},
        {{"a", "b"}, 2, "", std::string(EXAMPLES_RUN) + ": one output folder at most\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir dir;
        test_support::RunOptions options;
        options.cwd = dir.path;
        RunResult run = test_support::run(EXAMPLES_RUN, c.args, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start);
        EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

}  // namespace
