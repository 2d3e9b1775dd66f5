// The lensfun profile read by the lens database library itself: its own
// vignetting correction of a flat field darkened by the fitted curve.
#include "fixtures.h"

#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::designed_curves;
using vignexport_test::params_text;
using vignexport_test::vignexport;

struct Database {
    lfDatabase* db = lf_db_new();
    ~Database() { lf_db_destroy(db); }
};

struct Modifier {
    lfModifier* mod;
    ~Modifier() { delete mod; }
};

// The largest |log₂| over the frame of a flat field of 1 darkened by
// `ln_v` and corrected by lensfun for `lens` at focal, aperture.
double corrected_error(const lfLens* lens, float crop, int width, int height, float focal, float aperture,
                       double (*ln_v)(double t)) {
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double t = vignexport_test::pixel_radius(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x),
                                                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
            for (int c = 0; c < 3; ++c)
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<float>(std::exp(ln_v(t)));
        }
    Modifier m{new lfModifier(lens, crop, width, height)};
    int done = m.mod->Initialize(lens, LF_PF_F32, focal, aperture, 1000, 1, LF_RECTILINEAR, LF_MODIFY_VIGNETTING, false);
    EXPECT_TRUE(done & LF_MODIFY_VIGNETTING);
    for (int y = 0; y < height; ++y)
        EXPECT_TRUE(m.mod->ApplyColorModification(&pixels[static_cast<std::size_t>(y) * width * 3], 0, static_cast<float>(y),
                                                  width, 1, LF_CR_3(RED, GREEN, BLUE), width * 3 * 4));
    double worst = 0;
    for (float p : pixels) worst = std::max(worst, std::fabs(std::log2(static_cast<double>(p))));
    return worst;
}

// ln V = −0.8 r² − 0.25 r⁴: 1.5 EV at the corner, which three pa terms follow.
double steep(double t) { return -0.8 * t * t - 0.25 * t * t * t * t; }
double gentle(double t) { return -0.4 * t * t - 0.1 * t * t * t * t; }

TEST(LensfunConsumer, CorrectsTheFlatFieldWithItsOwnCorrection) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "f28");
    std::filesystem::create_directory(dir / "f56");
    write_file(dir / "f28" / "vign_params.dat", params_text(designed_curves(-0.8, -0.25)));
    write_file(dir / "f56" / "vign_params.dat", params_text(designed_curves(-0.4, -0.1)));
    RunResult run = vignexport({"lensfun", "-o", "lens.xml", "--maker", "Testmaker", "--model", "Flat 50mm f/2.8",
                                "--mount", "Generic", "--crop", "1.5", "--focal", "50", "--aperture", "5.6", "f56",
                                "--aperture", "2.8", "f28"},
                               dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    Database database;
    ASSERT_EQ(database.db->Load((dir / "lens.xml").c_str()), LF_NO_ERROR);
    const lfLens** found = database.db->FindLenses(nullptr, "Testmaker", "Flat 50mm f/2.8");
    ASSERT_NE(found, nullptr);
    const lfLens* lens = found[0];
    EXPECT_FLOAT_EQ(lens->CropFactor, 1.5f);

    // lensfun puts r = 1 at the centre of the corner pixel, half a pixel
    // inside the frame's corner: on a frame of 1200 pixels that moves the
    // curve by 0.004 EV at 1.5 EV of fall-off, on a camera's 6000 by less
    // than 0.001.
    EXPECT_LT(corrected_error(lens, 1.5f, 1200, 800, 50, 2.8f, steep), 0.01);
    EXPECT_LT(corrected_error(lens, 1.5f, 1200, 800, 50, 5.6f, gentle), 0.01);

    // Between the two apertures lensfun interpolates without complaint:
    // the correction lies between the two curves.
    std::vector<float> corner(3, 1.0f);
    Modifier m{new lfModifier(lens, 1.5f, 300, 200)};
    m.mod->Initialize(lens, LF_PF_F32, 50, 4, 1000, 1, LF_RECTILINEAR, LF_MODIFY_VIGNETTING, false);
    EXPECT_TRUE(m.mod->ApplyColorModification(corner.data(), 0, 0, 1, 1, LF_CR_3(RED, GREEN, BLUE), 12));
    double gain = std::log(static_cast<double>(corner[0]));
    EXPECT_GT(gain, -gentle(1) * 0.99);
    EXPECT_LT(gain, -steep(1));
    lf_free(found);
}

}  // namespace
