// darktable, the raw converter that applies both the gain maps of
// OpcodeList2 and lensfun profiles, on synthetic colour-shaded flat fields:
// each exported form developed to a linear TIFF and measured for flatness.
#include "fixtures.h"

#include "support/darktable.h"
#include "support/dng_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::params_text;
using vignexport_test::vignexport;

constexpr std::uint32_t width = 600, height = 400;

// ln V = a r² + b r⁴ per colour: red falls by 0.8 EV to the corner, green
// by 1.1, blue by 1.5, so that one curve cannot serve them all.
const std::vector<std::vector<double>> curves = {{8.0, 0, -0.45, 0, -0.1},
                                                 {8.1, 0, -0.6, 0, -0.15},
                                                 {7.9, 0, -0.8, 0, -0.24},
                                                 {8.0, 0, -0.62, 0, -0.16}};

// A colour filter pattern in the DNG's codes (0 red, 1 green, 2 blue).
const std::vector<std::uint8_t> rggb = {0, 1, 1, 2}, bggr = {2, 1, 1, 0};

// A flat field shaded site by site by its colour's curve.  Its centre
// comes out at 0.4 of the TIFF's range: the camera's colours mix strongly
// into sRGB's, and a colour that one curve leaves brighter at the edge
// must not clip.
void write_flat(const std::filesystem::path& file, dng_writer::DngImage image) {
    const double black = 256, level = 1500;
    dng_writer::write_dng(file, image, [&](std::uint32_t row, std::uint32_t col) {
        const int colour = image.cfa[(row % 2) * 2 + col % 2];
        const double t = vignexport_test::pixel_radius(row, col, image.width, image.height);
        return static_cast<std::uint16_t>(
            std::lround(black + level * std::exp(vignexport_test::log_v(curves[static_cast<std::size_t>(colour)], t))));
    });
}

dng_writer::DngImage flat_image(const std::vector<std::uint8_t>& cfa) {
    dng_writer::DngImage image;
    image.width = width;
    image.height = height;
    image.cfa = cfa;
    image.color_matrix = darktable::mixing_camera_matrix();
    return image;
}

RunResult attach(const ScratchDir& dir, const std::string& maps, const std::string& dng) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run("/usr/bin/exiftool", {"-overwrite_original", "-IFD0:OpcodeList2#<=" + maps, dng}, options);
}

// Maps made with --from alone, attached as the manual says: every colour
// flat.  The BGGR sensor with the maps of an RGGB one (the pattern the maps
// were written with before they took it from the file) is far from flat.
TEST(DarktableConsumer, GainMapsFromTheFileFlattenEveryColour) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(curves));
    for (const auto& [name, cfa] : {std::pair{"rggb", rggb}, std::pair{"bggr", bggr}}) {
        SCOPED_TRACE(name);
        const std::string dng = std::string(name) + ".dng", maps = std::string(name) + ".bin";
        write_flat(dir / dng, flat_image(cfa));
        RunResult run = vignexport({"dng", "--from", dng, "-o", maps}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(attach(dir, maps, dng).status, 0);
        darktable::Picture p = darktable::develop(dir.path, dir / dng);
        ASSERT_FALSE(p.rgb.empty());
        for (int c = 0; c < 3; ++c) EXPECT_LT(darktable::unevenness(p, c, 0.95), 0.01) << "channel " << c;
    }
    write_flat(dir / "old.dng", flat_image(bggr));
    ASSERT_EQ(attach(dir, "rggb.bin", "old.dng").status, 0);
    darktable::Picture p = darktable::develop(dir.path, dir / "old.dng");
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_GT(darktable::unevenness(p, 0, 0.95), 0.2);
    EXPECT_GT(darktable::unevenness(p, 2, 0.95), 0.2);
}

// The lensfun profile made from the flat field's own file: found by
// darktable through the <camera> it carries, its one curve the luminance
// of the camera's colours; and on a DNG whose DefaultCrop is inset, the
// radius put where darktable puts it.
TEST(DarktableConsumer, LensfunProfileFlattensTheLuminance) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(curves));
    std::filesystem::create_directories(darktable::lensfun_folder(dir.path));
    dng_writer::DngImage whole = flat_image(rggb), cropped = flat_image(rggb);
    cropped.lens_model = "Test 35mm F2";
    cropped.focal_length_mm = 35;
    cropped.default_crop_origin = {20, 20};
    cropped.default_crop_size = {width - 40, height - 40};
    write_flat(dir / "whole.dng", whole);
    write_flat(dir / "cropped.dng", cropped);
    const std::string profile = (darktable::lensfun_folder(dir.path) / "test.xml").string();
    RunResult run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng", ".",
                                "-o", profile},
                               dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* dng : {"whole.dng", "cropped.dng"}) {
        SCOPED_TRACE(dng);
        darktable::Picture p = darktable::develop(dir.path, dir / dng, darktable::lens_correction_sidecar());
        ASSERT_FALSE(p.rgb.empty());
        EXPECT_LT(darktable::unevenness(p, 3, 0.9), 0.01);
    }

    // The measured area's corner as r = 1 over-corrects the cropped frame.
    run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng", "--frame",
                      "600x400", ".", "-o", profile},
                     dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    darktable::Picture p = darktable::develop(dir.path, dir / "cropped.dng", darktable::lens_correction_sidecar());
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_GT(darktable::unevenness(p, 3, 0.9), 0.05);
}

}  // namespace
