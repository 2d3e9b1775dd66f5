// darktable, the raw converter that applies both the gain maps of
// OpcodeList2 and lensfun profiles, on synthetic colour-shaded flat fields:
// each exported form developed to a linear TIFF and measured for flatness.
#include "fixtures.h"

#include "shaded_flat.h"
#include "support/darktable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::params_text;
using vignexport_test::vignexport;

using developed_picture::Picture;
using developed_picture::unevenness;
using shaded_flat::bggr;
using shaded_flat::curves;
using shaded_flat::rggb;

RunResult attach(const ScratchDir& dir, const std::string& maps, const std::string& dng) {
    return shaded_flat::attach(dir.path, "OpcodeList2", maps, dng);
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
        shaded_flat::write(dir / dng, shaded_flat::image(cfa));
        RunResult run = vignexport({"dng", "--from", dng, "-o", maps}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(attach(dir, maps, dng).status, 0);
        Picture p = darktable::develop(dir.path, dir / dng);
        ASSERT_FALSE(p.rgb.empty());
        for (int c = 0; c < 3; ++c) EXPECT_LT(unevenness(p, c, 0.95), 0.01) << "channel " << c;
    }
    shaded_flat::write(dir / "old.dng", shaded_flat::image(bggr));
    ASSERT_EQ(attach(dir, "rggb.bin", "old.dng").status, 0);
    Picture p = darktable::develop(dir.path, dir / "old.dng");
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_GT(unevenness(p, 0, 0.95), 0.2);
    EXPECT_GT(unevenness(p, 2, 0.95), 0.2);
}

// The lensfun profile made from the flat field's own file: found by
// darktable through the <camera> it carries, its one curve the luminance
// of the camera's colours; and on a DNG whose DefaultCrop is inset, the
// radius put where darktable puts it.
TEST(DarktableConsumer, LensfunProfileFlattensTheLuminance) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(curves));
    std::filesystem::create_directories(darktable::lensfun_folder(dir.path));
    dng_writer::DngImage whole = shaded_flat::image(rggb), cropped = shaded_flat::image(rggb);
    cropped.lens_model = "Test 35mm F2";
    cropped.focal_length_mm = 35;
    cropped.default_crop_origin = {20, 20};
    cropped.default_crop_size = {shaded_flat::width - 40, shaded_flat::height - 40};
    shaded_flat::write(dir / "whole.dng", whole);
    shaded_flat::write(dir / "cropped.dng", cropped);
    const std::string profile = (darktable::lensfun_folder(dir.path) / "test.xml").string();
    RunResult run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng", ".",
                                "-o", profile},
                               dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* dng : {"whole.dng", "cropped.dng"}) {
        SCOPED_TRACE(dng);
        Picture p = darktable::develop(dir.path, dir / dng, darktable::lens_correction_sidecar());
        ASSERT_FALSE(p.rgb.empty());
        EXPECT_LT(unevenness(p, 3, 0.9), 0.01);
    }

    // The measured area's corner as r = 1 over-corrects the cropped frame.
    run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng", "--frame",
                      "600x400", ".", "-o", profile},
                     dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture p = darktable::develop(dir.path, dir / "cropped.dng", darktable::lens_correction_sidecar());
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_GT(unevenness(p, 3, 0.9), 0.05);
}

}  // namespace
