// RawTherapee, the raw converter that applies lensfun profiles and neither
// of the DNG's opcode lists, on the colour-shaded flat field of the
// darktable tests: each exported form developed to a linear TIFF and
// measured for flatness.
#include "fixtures.h"

#include "shaded_flat.h"
#include "support/rawtherapee.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using developed_picture::Picture;
using developed_picture::unevenness;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::params_text;
using vignexport_test::vignexport;

// The profile found through the <camera> it carries, with the camera and
// lens matched from the file.  RawTherapee 5.9 develops the whole stored
// image and leaves a DNG's DefaultCrop out of the lens correction, r = 1 at
// the corner of the whole image: with that area as --frame the inset crop
// comes out flat too, and with the DefaultCrop's own corner as r = 1 (what
// darktable wants) it is under-corrected.
TEST(RawTherapeeConsumer, LensfunProfileFlattensTheLuminanceOfTheWholeImage) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(shaded_flat::curves));
    std::filesystem::create_directories(rawtherapee::lensfun_folder(dir.path));
    dng_writer::DngImage whole = shaded_flat::image(shaded_flat::rggb), cropped = whole;
    cropped.lens_model = "Test 35mm F2";
    cropped.focal_length_mm = 35;
    cropped.default_crop_origin = {20, 20};
    cropped.default_crop_size = {shaded_flat::width - 40, shaded_flat::height - 40};
    shaded_flat::write(dir / "whole.dng", whole);
    shaded_flat::write(dir / "cropped.dng", cropped);
    const std::string profile = (rawtherapee::lensfun_folder(dir.path) / "test.xml").string();
    RunResult run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng",
                                "--frame", "600x400", ".", "-o", profile},
                               dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* dng : {"whole.dng", "cropped.dng"}) {
        SCOPED_TRACE(dng);
        Picture p = rawtherapee::develop(dir.path, dir / dng, rawtherapee::processing_profile(true));
        ASSERT_FALSE(p.rgb.empty());
        EXPECT_LT(unevenness(p, 3, 0.9), 0.01);
    }

    run = vignexport({"lensfun", "--crop", "1", "--from", "whole.dng", ".", "--from", "cropped.dng", ".", "-o", profile},
                     dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture p = rawtherapee::develop(dir.path, dir / "cropped.dng", rawtherapee::processing_profile(true));
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_GT(unevenness(p, 3, 0.9), 0.05);
}

// The gain maps in OpcodeList2 and FixVignetteRadial in OpcodeList3,
// attached as the manual says: the picture with either is the picture
// without, as shaded as the sensor.
TEST(RawTherapeeConsumer, AppliesNeitherOpcodeList) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(shaded_flat::curves));
    for (const char* dng : {"plain.dng", "maps.dng", "radial.dng"})
        shaded_flat::write(dir / dng, shaded_flat::image(shaded_flat::rggb));
    RunResult run = vignexport({"dng", "--from", "plain.dng", "-o", "maps.bin"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    run = vignexport({"dng", "--radial", "--from", "plain.dng", "-o", "radial.bin"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(shaded_flat::attach(dir.path, "OpcodeList2", "maps.bin", "maps.dng").status, 0);
    ASSERT_EQ(shaded_flat::attach(dir.path, "OpcodeList3", "radial.bin", "radial.dng").status, 0);

    const Picture plain = rawtherapee::develop(dir.path, dir / "plain.dng", rawtherapee::processing_profile(false));
    ASSERT_FALSE(plain.rgb.empty());
    EXPECT_GT(unevenness(plain, 3, 0.9), 0.5);
    for (const char* dng : {"maps.dng", "radial.dng"}) {
        SCOPED_TRACE(dng);
        Picture p = rawtherapee::develop(dir.path, dir / dng, rawtherapee::processing_profile(false));
        ASSERT_FALSE(p.rgb.empty());
        EXPECT_TRUE(p.rgb == plain.rgb) << "the luminance strays " << unevenness(p, 3, 0.9)
                                        << " EV within r = 0.9, without the list " << unevenness(plain, 3, 0.9)
                                        << " EV";
    }
}

}  // namespace
