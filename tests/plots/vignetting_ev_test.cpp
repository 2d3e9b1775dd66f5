// The picture of a run's fall-off in stops: plots/vignetting-ev.gp.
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
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const fs::path script = fs::path(PLOTS_DIR) / "vignetting-ev.gp";
const fs::path fit_run = fs::path(FIXTURES_DIR) / "fit";
const PngSize picture_size{1200, 900};

// The runs share one folder, so their order matters: the first three need the fixture's
// parameters, which the last replaces. The measurement file is named as it lies inside the run's
// folder, while a picture named by the caller lands beside that folder.
TEST(VignettingEvPlot, DrawsTheFallOffWithAndWithoutItsResiduals) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    fs::create_directory(dir / "run");
    fs::copy(fit_run / "flat.txt", dir / "run");
    fs::copy(fit_run / "vign_params.dat", dir / "run");

    RunResult plot = run_script(script, {"run", "flat.txt"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "run" / "vignetting-ev.png"), picture_size);

    // The curves alone, to a picture named from the caller's folder.
    plot = run_script(script, {"run", "", "curves.png"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "curves.png"), picture_size);

    // With a title naming what was measured, to the run's own picture (an
    // empty PICTURE), a title that gnuplot's enhanced text would mangle.
    fs::remove(dir / "run" / "vignetting-ev.png");
    // The first run's picture has just been removed, so the size checked below can only come from
    // this run.
    plot = run_script(script, {"run", "flat.txt", "", "Zoom_24-70 f/2.8 {x}^2 @ 35 mm"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "run" / "vignetting-ev.png"), picture_size);

    // Channel 4 alone, when every bval was zero.
    write_file(dir / "run" / "vign_params.dat",
               "   3 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
               "  0.0000000E+00  0.0000000E+00  0.0000000E+00\n"
               "  0.0000000E+00  0.0000000E+00  0.0000000E+00\n"
               "  0.0000000E+00  0.0000000E+00  0.0000000E+00\n"
               "  7.4949477E+00  0.0000000E+00 -3.6194894E-01\n");
    // No measurement file is named, so only curves are asked for. Three channels of zero
    // coefficients must neither stop the script nor make it print a warning.
    plot = run_script(script, {"run"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
}

// A refusal has three parts: status 1, the reason as the last line of standard error, and no
// picture left behind.
TEST(VignettingEvPlot, RefusesWhatItCannotDraw) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    struct Case {
        const char* what;
        // When this is empty the file is not written at all, so the first case is an absent file,
        // not one of zero length.
        std::string params;  // none when empty
        const char* last_line;
    };
    // The failed fit has NaN in channel 1 alone, and the message must name that channel though the
    // other three are finite. The stopped run ends after channel 1, so channels 2 and 3 are absent
    // too, yet the message expected is the one about channel 4.
    const Case cases[] = {
        {"no vign_params.dat", "", "vignetting-ev.gp: vign_params.dat is missing or empty"},
        {"a failed fit",
         "   2 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
         "            NaN            NaN\n"
         "  1.0000000E+00 -1.0000000E-01\n"
         "  1.0000000E+00 -1.0000000E-01\n"
         "  1.0000000E+00 -1.0000000E-01\n",
         "vignetting-ev.gp: vign_params.dat: channel 1 is not a finite fit: no curve to draw"},
        {"a run stopped before channel 4",
         "   2 -1.1848993E-01  0.0000000E+00 -2.0067070E-01\n"
         "  1.0000000E+00 -1.0000000E-01\n",
         "vignetting-ev.gp: vign_params.dat holds no fit of channel 4: the run stopped before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps the parameters of one from being found by the next.
        ScratchDir dir;
        if (!c.params.empty()) write_file(dir / "vign_params.dat", c.params);
        RunResult plot = run_script(script, {"."}, dir.path);
        EXPECT_EQ(plot.status, 1);
        std::string err = plot.err;
        // Without this the text after the last newline would be empty. "a\nb\n" becomes "a\nb",
        // and the part after its last newline is "b".
        if (err.ends_with("\n")) err.pop_back();
        // For a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is
        // compared.
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.last_line) << plot.err;
        EXPECT_FALSE(fs::exists(dir / "vignetting-ev.png"));
    }
}

}  // namespace
