// The picture of a vignprofile profile: plots/falloff.gp over the two data
// files vignprofile writes beside it.
#include "plot_support.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using plot_support::gnuplot;
using plot_support::no_gnuplot;
using plot_support::png_size;
using plot_support::PngSize;
using plot_support::run_script;
using test_support::RunResult;
using test_support::ScratchDir;

const fs::path script = fs::path(PLOTS_DIR) / "falloff.gp";
// The data of the bundled example's profile: a zoom at 24 and 70 mm by
// f/2.8 and f/8.
const fs::path profile = fs::path(FIXTURES_DIR) / "falloff";

TEST(FalloffPlot, DrawsTheCornerAgainstTheFNumberAndEveryCurve) {
    if (gnuplot().empty()) GTEST_SKIP() << no_gnuplot;
    ScratchDir dir;
    fs::copy(profile, dir / "profile");
    RunResult plot = run_script(script, {"profile", "", "Example Zoom 24-70mm {x}^2"}, dir.path);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    EXPECT_EQ(png_size(dir / "profile" / "falloff.png"), (PngSize{1400, 700}));

    // Without its data nothing is drawn.
    fs::remove(dir / "profile" / "falloff.png");
    fs::remove(dir / "profile" / "falloff-curves.dat");
    plot = run_script(script, {"profile"}, dir.path);
    EXPECT_EQ(plot.status, 1);
    EXPECT_FALSE(fs::exists(dir / "profile" / "falloff.png"));
}

}  // namespace
