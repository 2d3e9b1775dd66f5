// A vignprofile profile in the hands of its consumers: the lens database
// library itself, and darktable, which finds it in lensfun's user folder.
#include "vignprofile/lens_sets.h"
#include "vignprofile/profile_sets.h"

#include "raw_metadata/raw_metadata.h"
#include "support/darktable.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using profile_sets::Flat;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;

struct Database {
    lfDatabase* db = lf_db_new();
    ~Database() { lf_db_destroy(db); }
};

// The luminance of the synthetic lens at r, as the profile's one curve
// weighs the colours.
double luminance(double r, double focal, double aperture, const double weight[3]) {
    double v = 0;
    for (unsigned c = 0; c < 3; ++c) v += weight[c] * lens_sets::true_v(c, r, focal, aperture);
    return v;
}

// The largest |log₂| within r ≤ r_max of a frame darkened by the lens's
// luminance at a setting and corrected by lensfun there.  lensfun puts
// r = 1 at the centre of the corner pixel, half a pixel inside the frame's
// corner: at 2.3 EV of fall-off that moves the curve by 0.006 EV at r = 0.9
// on a frame of 600 pixels, by 0.003 EV on one of 1200.
double corrected(const lfLens* lens, int width, int height, double focal, double aperture, const double weight[3],
                 double r_max) {
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    auto r_of = [&](int x, int y) { return std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0) / std::hypot(width / 2.0, height / 2.0); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<float>(luminance(r_of(x, y), focal, aperture, weight));
    std::unique_ptr<lfModifier> m(new lfModifier(lens, lens->CropFactor, width, height));
    const int done = m->Initialize(lens, LF_PF_F32, static_cast<float>(focal), static_cast<float>(aperture), 1000, 1,
                                   LF_RECTILINEAR, LF_MODIFY_VIGNETTING, false);
    EXPECT_TRUE(done & LF_MODIFY_VIGNETTING);
    for (int y = 0; y < height; ++y)
        m->ApplyColorModification(&pixels[static_cast<std::size_t>(y) * width * 3], 0, static_cast<float>(y), width, 1,
                                  LF_CR_3(RED, GREEN, BLUE), width * 3 * 4);
    double worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (r_of(x, y) <= r_max)
                worst = std::max(worst, std::fabs(std::log2(static_cast<double>(pixels[(static_cast<std::size_t>(y) * width + x) * 3]))));
    return worst;
}

// The synthetic zoom's natural fall-off at 24 mm on full frame,
// −2 ln(1 + 0.8 r²), bends more than five even powers follow: shadecurve's
// -6 leaves 0.01 EV of it at r = 0.5, -8 under 0.004 EV, which is what
// these tests give the consumers to show their own part.
TEST(VignprofileConsumer, TheLensDatabaseCorrectsEverySettingAndBetween) {
    ScratchDir dir;
    std::vector<Flat> flats = profile_sets::zoom();
    // A fast prime measured wide open and at f/5.6 only: f/2.2 lies farther
    // than the database's cut-off from both.
    flats.push_back(Flat{"prime-f1.4.dng", "Test Prime 85mm", 85, 1.4, 101});
    flats.push_back(Flat{"prime-f5.6.dng", "Test Prime 85mm", 85, 5.6, 102});
    profile_sets::write_flats(dir / "flats", flats, 600, 400);
    RunResult run = profile_sets::vignprofile({"--npoly", "-8", "--crop", "1", "flats", "-o", "profile"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_file(dir / "profile" / "report.txt")
                  .find("Test Prime 85mm at 85 mm: photographs from f/2.2 to f/2.3 get no correction from the lens "
                        "database"),
              std::string::npos);

    raw_metadata::RawMetadata m;
    std::string error;
    ASSERT_TRUE(raw_metadata::read_raw_metadata((dir / "flats" / flats[0].name).string(), m, error)) << error;
    ASSERT_TRUE(m.luminance_known);

    Database database;
    ASSERT_EQ(database.db->Load((dir / "profile" / "lensfun.xml").c_str()), LF_NO_ERROR);
    for (const Flat& f : flats) {
        SCOPED_TRACE(f.name);
        const lfLens** found = database.db->FindLenses(nullptr, "Testmaker", f.lens.c_str());
        ASSERT_NE(found, nullptr);
        EXPECT_LT(corrected(found[0], 1200, 800, f.focal, f.aperture, m.luminance, 0.9), 0.01);
        lf_free(found);
    }

    // Between the settings lensfun interpolates without complaint: at
    // 30 mm f/3.3 the frame comes out within what the neighbours give.
    const lfLens** zoom = database.db->FindLenses(nullptr, "Testmaker", "Test Zoom 24-50mm");
    ASSERT_NE(zoom, nullptr);
    EXPECT_LT(corrected(zoom[0], 600, 400, 30, 3.3, m.luminance, 0.9), 0.05);
    lf_free(zoom);
}

// darktable finds the profile in lensfun's user folder, and a photograph
// of a measured setting comes out flat in luminance.
TEST(VignprofileConsumer, DarktableDevelopsAMeasuredSettingFlat) {
    ScratchDir dir;
    auto frame = [&](double focal, double aperture, unsigned seed, bool noise) {
        lens_sets::Frame f;
        f.image.width = noise ? 600 : 1200;  // the photograph larger, as in corrected() above
        f.image.height = noise ? 400 : 800;
        f.image.lens_model = "Test Zoom 24-50mm";
        f.image.focal_length_mm = focal;
        f.image.f_number = aperture;
        f.image.color_matrix = darktable::mixing_camera_matrix();
        f.green_centre = 1200;
        f.white = true;
        f.noise = noise;
        f.seed = seed;
        return f;
    };
    fs::create_directories(dir / "flats");
    lens_sets::write_frame(dir / "flats" / "a.dng", frame(24, 4, 1, true));
    lens_sets::write_frame(dir / "flats" / "b.dng", frame(50, 4, 2, true));
    RunResult run = profile_sets::vignprofile({"--npoly", "-8", "--crop", "1", "flats", "-o", "profile"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    fs::create_directories(darktable::lensfun_folder(dir.path));
    fs::copy_file(dir / "profile" / "lensfun.xml", darktable::lensfun_folder(dir.path) / "profile.xml");

    lens_sets::write_frame(dir / "photo.dng", frame(24, 4, 3, false));
    const developed_picture::Picture p =
        darktable::develop(dir.path, dir / "photo.dng", darktable::lens_correction_sidecar());
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_LT(developed_picture::unevenness(p, 3, 0.9), 0.01);
}

}  // namespace
