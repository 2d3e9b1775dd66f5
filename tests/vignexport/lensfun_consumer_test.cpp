// The lensfun profile read by the lens database library itself: its own
// vignetting correction of a flat field darkened by the fitted curve.
#include "fixtures.h"
#include "opcode_reader.h"

#include "support/dng_writer.h"

#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::designed_curves;
using vignexport_test::params_text;
using vignexport_test::vignexport;

std::string format_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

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

// A zoom measured at both ends, wide open and stopped down, each run's
// colours falling off apart; a photo between them.
struct Zoom {
    const char* folder;
    double focal, f_number, a;  // ln V = a r² + a/4 r⁴ of green; red 0.95 a, blue 1.05 a
};
const Zoom zoom[] = {{"w28", 24, 2.8, -0.9}, {"w56", 24, 5.6, -0.5}, {"t28", 35, 2.8, -0.7}, {"t56", 35, 5.6, -0.35}};

std::vector<std::string> zoom_runs() {
    std::vector<std::string> args;
    for (const Zoom& z : zoom) {
        args.insert(args.end(), {"--focal", format_number(z.focal), "--aperture", format_number(z.f_number), z.folder});
    }
    return args;
}

// By hand: at 30 mm f/4 of a 24–35 mm zoom, f̂ lies 6/11 from the short end
// and 5/11 from the long; 4/4 − 4/2.8 = −3/7 and 4/4 − 4/5.6 = 2/7; the
// distance is 1000 m everywhere.  Each weight is distance^−3.5, normalised.
std::vector<double> hand_weights() {
    const double d[4] = {std::hypot(6.0 / 11, 3.0 / 7), std::hypot(6.0 / 11, 2.0 / 7), std::hypot(5.0 / 11, 3.0 / 7),
                         std::hypot(5.0 / 11, 2.0 / 7)};
    std::vector<double> w(4);
    double total = 0;
    for (int i = 0; i < 4; ++i) total += w[static_cast<std::size_t>(i)] = std::pow(d[i], -3.5);
    for (double& x : w) x /= total;
    return w;
}

TEST(LensfunConsumer, APhotoBetweenRunsGetsTheDatabasesInterpolation) {
    ScratchDir dir;
    for (const Zoom& z : zoom) {
        std::filesystem::create_directory(dir / z.folder);
        write_file(dir / z.folder / "vign_params.dat", params_text(designed_curves(z.a, z.a / 4)));
    }
    dng_writer::DngImage photo;
    photo.lens_model = "Test 24-35mm F2.8";
    photo.focal_length_mm = 30;
    photo.f_number = 4;
    dng_writer::write_dng(dir / "photo.dng", photo, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    const std::vector<double> w = hand_weights();

    // Each colour's gain map: 1 / Σ wᵢVᵢ at every point's pixel.
    std::vector<std::string> args = {"dng", "--from", "photo.dng", "-o", "maps.bin"};
    for (const std::string& a : zoom_runs()) args.push_back(a);
    RunResult run = vignexport(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::uint32_t width = photo.width, height = photo.height;
    for (const opcode_reader::Opcode& op : opcode_reader::read_list(read_file(dir / "maps.bin"))) {
        const opcode_reader::GainMap m = opcode_reader::gain_map(op);
        const int colour = m.top == m.left ? (m.top == 0 ? 0 : 2) : 1;  // RGGB
        double worst = 0;
        for (std::uint32_t i = 0; i < m.points_v; ++i)
            for (std::uint32_t j = 0; j < m.points_h; ++j) {
                const double row = i * m.spacing_v * height, col = j * m.spacing_h * width;
                const double t = std::hypot(col + 0.5 - width / 2.0, row + 0.5 - height / 2.0) /
                                 std::hypot(width / 2.0, height / 2.0);
                double v = 0;
                for (std::size_t k = 0; k < 4; ++k)
                    v += w[k] * std::exp(vignexport_test::log_v(designed_curves(zoom[k].a, zoom[k].a / 4)[static_cast<std::size_t>(colour)], t));
                worst = std::max(worst, std::fabs(std::log2(static_cast<double>(m.gains[i * m.points_h + j]) * v)));
            }
        EXPECT_LT(worst, 0.01) << "colour " << colour;
    }

    // The luminance curve hugin gets for the photo against lensfun's own
    // interpolation of the merged profile's entries at 30 mm f/4.
    args = {"lensfun", "--maker", "Testmaker", "--model", "Test 24-35mm F2.8", "--crop", "1.5", "-o", "lens.xml"};
    for (const std::string& a : zoom_runs()) args.push_back(a);
    run = vignexport(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_file(dir / "lens.xml").find("<focal min=\"24\" max=\"35\"/>"), std::string::npos);
    args = {"hugin"};
    for (const std::string& a : zoom_runs()) args.push_back(a);
    for (const char* a : {"--focal", "30", "--aperture", "4"}) args.push_back(a);
    run = vignexport(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    double k[3];
    ASSERT_EQ(std::sscanf(run.out.c_str(), "--linear --dont-rescale --vignetting=1:%lf:%lf:%lf", &k[0], &k[1], &k[2]), 3)
        << run.out;
    Database database;
    ASSERT_EQ(database.db->Load((dir / "lens.xml").c_str()), LF_NO_ERROR);
    const lfLens** found = database.db->FindLenses(nullptr, "Testmaker", "Test 24-35mm F2.8");
    ASSERT_NE(found, nullptr);
    lfLensCalibVignetting lf;
    ASSERT_TRUE(found[0]->InterpolateVignetting(30, 4, 1000, lf));
    double worst = 0;
    for (int i = 0; i <= 100; ++i) {
        const double t = i / 100.0, t2 = t * t;
        const double ours = 1 + k[0] * t2 + k[1] * t2 * t2 + k[2] * t2 * t2 * t2;
        const double theirs = 1 + double{lf.Terms[0]} * t2 + double{lf.Terms[1]} * t2 * t2 +
                              double{lf.Terms[2]} * t2 * t2 * t2;
        worst = std::max(worst, std::fabs(std::log2(ours / theirs)));
    }
    EXPECT_LT(worst, 0.015);
    lf_free(found);

    // Past the database's cut-off: refused, the nearest runs named.  At
    // f/1.2, 4/1.2 − 4/2.8 = 40/21: from t28 √((5/11)² + (40/21)²) = 1.958,
    // from w28 √((6/11)² + (40/21)²) = 1.981.
    args = {"dng", "--size", "600x400", "-o", "far.bin"};
    for (const std::string& a : zoom_runs()) args.push_back(a);
    for (const char* a : {"--focal", "30", "--aperture", "1.2"}) args.push_back(a);
    run = vignexport(args, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vignexport: the photo's setting, 30 mm f/1.2, 1000 m, lies farther than 1 from every run, where the "
              "lens database corrects nothing: nearest t28 (35 mm f/2.8, 1000 m) at 1.96, then w28 (24 mm f/2.8, "
              "1000 m) at 1.98; measure a run nearer to it\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "far.bin"));
}

}  // namespace
