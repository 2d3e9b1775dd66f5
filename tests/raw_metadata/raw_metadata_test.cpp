// The metadata of a synthetic DNG as raw_metadata reads it, and its
// refusals.
#include "raw_metadata/raw_metadata.h"
#include "support/dng_writer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

using raw_metadata::RawMetadata;

// The same value at every site: the tests here look at metadata, not at the picture.
std::uint16_t grey(std::uint32_t, std::uint32_t) { return 1000; }

TEST(RawMetadata, ReadsCameraLensAndSize) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = 64;
    image.height = 48;
    image.make = "Testmaker";
    image.model = "Flat 2";
    image.lens_model = "Test 35mm F2";
    image.focal_length_mm = 35;
    image.f_number = 5.6;
    dng_writer::write_dng(dir / "a.dng", image, grey);

    RawMetadata m;
    std::string error;
    ASSERT_TRUE(raw_metadata::read_raw_metadata((dir / "a.dng").string(), m, error)) << error;
    EXPECT_EQ(m.maker, "Testmaker");
    EXPECT_EQ(m.model, "Flat 2");
    EXPECT_EQ(m.lens, "Test 35mm F2");
    EXPECT_DOUBLE_EQ(m.focal_length_mm, 35);
    // 5.6 has no exact binary form, so it is compared within a tolerance, while 35 must come back
    // exactly.
    EXPECT_NEAR(m.f_number, 5.6, 1e-6);
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.height, 48u);
}

// What the file does not say is no error: the read succeeds, and the field comes back as an empty
// text or 0. A caller has to take 0 as unknown, not as a measured value.
TEST(RawMetadata, LeavesOutWhatTheFileDoesNotSay) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = image.height = 32;
    image.lens_model = "";
    image.focal_length_mm = 0;
    image.f_number = 0;
    dng_writer::write_dng(dir / "bare.dng", image, grey);
    RawMetadata m;
    std::string error;
    ASSERT_TRUE(raw_metadata::read_raw_metadata((dir / "bare.dng").string(), m, error)) << error;
    EXPECT_EQ(m.lens, "");
    EXPECT_EQ(m.focal_length_mm, 0);
    EXPECT_EQ(m.f_number, 0);
    EXPECT_EQ(m.focus_distance_m, 0);
    EXPECT_FALSE(m.frame_is_crop);
}

// Writes the image and reads it back, always under the same name, so a test can change one field
// and call again. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value; after a failed read the test goes on with whatever m holds.
RawMetadata read_back(const test_support::ScratchDir& dir, const dng_writer::DngImage& image) {
    dng_writer::write_dng(dir / "x.dng", image, grey);
    RawMetadata m;
    std::string error;
    EXPECT_TRUE(raw_metadata::read_raw_metadata((dir / "x.dng").string(), m, error)) << error;
    return m;
}

TEST(RawMetadata, FocusDistanceFromSubjectDistance) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = image.height = 32;
    image.subject_distance_m = 3.5;
    EXPECT_DOUBLE_EQ(read_back(dir, image).focus_distance_m, 3.5);
    image.subject_distance_m = 4294967295.0;  // EXIF's infinity: the lens database's 1000 m
    EXPECT_DOUBLE_EQ(read_back(dir, image).focus_distance_m, 1000);
}

// The factor is the 35 mm equivalent over the real focal length: 75 / 50 = 1.5. It needs both
// numbers, so it is 0 when neither is set, and also when the equivalent stays at 75 but the real
// length is 0.
TEST(RawMetadata, CropFactorFromThe35mmFocalLength) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = image.height = 32;
    EXPECT_EQ(read_back(dir, image).crop_factor, 0);
    image.focal_length_mm = 50;
    image.focal_length_35mm = 75;
    EXPECT_DOUBLE_EQ(read_back(dir, image).crop_factor, 1.5);
    image.focal_length_mm = 0;  // no focal length: no factor
    EXPECT_EQ(read_back(dir, image).crop_factor, 0);
}

// The colours of the 2 x 2 pattern from the active area's first site,
// however many sites the stored image keeps around it; other sensors are
// named for what they are.
TEST(RawMetadata, ColourPatternFromTheActiveAreasFirstSite) {
    test_support::ScratchDir dir;
    struct Case {
        std::vector<std::uint8_t> cfa;
        std::uint32_t margin;  // stored sites around the active area, on every side
        const char* pattern;
    };
    // The codes 0, 1 and 2 are red, green and blue, read row by row: {0, 1, 1, 2} has red and
    // green above green and blue, hence RGGB.
    const Case cases[] = {
        {{0, 1, 1, 2}, 0, "RGGB"}, {{2, 1, 1, 0}, 0, "BGGR"}, {{1, 0, 2, 1}, 0, "GRBG"}, {{1, 2, 0, 1}, 0, "GBRG"},
        // LibRaw starts its visible image a site later on an odd margin.
        {{0, 1, 1, 2}, 1, "RGGB"}, {{2, 1, 1, 0}, 3, "BGGR"}, {{1, 0, 2, 1}, 2, "GRBG"},
    };
    for (const Case& c : cases) {
        dng_writer::DngImage image;
        // The margin is added on both sides, so the active area stays 64 x 48. With a margin of 3
        // the stored image is 70 x 54.
        image.width = 64 + 2 * c.margin;
        image.height = 48 + 2 * c.margin;
        image.cfa = c.cfa;
        // The order is top, left, bottom, right: a margin of 3 gives {3, 3, 51, 67}. Without a
        // margin the field is left alone, and the whole image counts as active.
        if (c.margin > 0) image.active_area = {c.margin, c.margin, c.margin + 48, c.margin + 64};
        RawMetadata m = read_back(dir, image);
        EXPECT_EQ(m.cfa, c.pattern) << "margin " << c.margin;
        EXPECT_EQ(m.active_width, 64u);
        EXPECT_EQ(m.active_height, 48u);
    }
    dng_writer::DngImage xtrans;
    xtrans.width = 36;
    xtrans.height = 24;
    // The pattern has 36 entries, six rows of six, and no 2 x 2 name fits it. So cfa must stay
    // empty, and cfa_kind says what the sensor is.
    xtrans.cfa_rows = xtrans.cfa_cols = 6;
    xtrans.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                  1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    RawMetadata m = read_back(dir, xtrans);
    EXPECT_EQ(m.cfa, "");
    EXPECT_EQ(m.cfa_kind, "a 6 x 6 filter pattern (X-Trans)");
}

TEST(RawMetadata, FrameIsTheDefaultCropInsideTheActiveArea) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = 64;
    image.height = 48;
    RawMetadata m = read_back(dir, image);
    EXPECT_FALSE(m.frame_is_crop);
    EXPECT_EQ(m.frame.width, 64);
    EXPECT_EQ(m.frame.height, 48);
    // The origin is given as left, then top, and the size as width, then height. This crop fits: 4
    // + 56 = 60 of 64 across and 3 + 42 = 45 of 48 down.
    image.default_crop_origin = {4, 3};
    image.default_crop_size = {56, 42};
    m = read_back(dir, image);
    EXPECT_TRUE(m.frame_is_crop);
    EXPECT_EQ(m.frame.left, 4);
    EXPECT_EQ(m.frame.top, 3);
    EXPECT_EQ(m.frame.width, 56);
    EXPECT_EQ(m.frame.height, 42);
    // A crop that does not fit the active area is not a frame.
    image.default_crop_size = {64, 42};
    // The origin is still 4 from the left, so a width of 64 would end at 68, past the active width
    // of 64.
    EXPECT_FALSE(read_back(dir, image).frame_is_crop);
}

// With XYZ itself as the camera's colours (ColorMatrix1 the identity),
// camera green is Y: the luminance is green alone.
TEST(RawMetadata, LuminanceFromTheColourMatrix) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = image.height = 32;
    RawMetadata m = read_back(dir, image);
    ASSERT_TRUE(m.luminance_known);
    EXPECT_NEAR(m.luminance[0], 0, 1e-3);
    EXPECT_NEAR(m.luminance[1], 1, 1e-3);
    EXPECT_NEAR(m.luminance[2], 0, 1e-3);
    // The weights must add up to 1 within rounding, a much tighter bound than the thousandth
    // allowed for each of them.
    EXPECT_DOUBLE_EQ(m.luminance[0] + m.luminance[1] + m.luminance[2], 1);
}

// The texts come as the file has them; which one is not printable UTF-8
// is named, for a program that must refuse it.
TEST(RawMetadata, TellsWhichTextIsNotPrintable) {
    test_support::ScratchDir dir;
    dng_writer::DngImage image;
    image.width = image.height = 32;
    image.lens_model = "Lens\x1b[31m";
    dng_writer::write_dng(dir / "a.dng", image, grey);
    RawMetadata m;
    std::string error;
    // An escape character in the lens name does not fail the read, and the text is not altered.
    // Refusing it is left to the caller, who asks unprintable_text.
    ASSERT_TRUE(raw_metadata::read_raw_metadata((dir / "a.dng").string(), m, error)) << error;
    EXPECT_EQ(m.lens, "Lens\x1b[31m");

    // A null name means that all three texts are printable, and empty texts count as such. The
    // bytes c3 a9 are one complete UTF-8 character, c3 alone is cut short, and ff never occurs in
    // UTF-8. The fourth case has a bad model and a bad lens, and the model is the one named.
    const struct {
        const char *maker, *model, *lens;
        const char* unprintable;
    } cases[] = {
        {"Testmaker", "Flat 1", "Test 50mm F4 \xc3\xa9", nullptr},
        {"", "", "", nullptr},
        {"Test\x07", "Flat 1", "", "camera maker"},
        {"Testmaker", "Flat \xff", "Lens\n", "camera model"},
        {"Testmaker", "Flat 1", "Lens \xc3", "lens model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.maker) + " " + c.model + " " + c.lens);
        RawMetadata texts;
        texts.maker = c.maker;
        texts.model = c.model;
        texts.lens = c.lens;
        const char* got = raw_metadata::unprintable_text(texts);
        // A std::string cannot be made from a null pointer, so null becomes an empty text on both
        // sides before they are compared.
        EXPECT_EQ(got ? std::string(got) : "", c.unprintable ? std::string(c.unprintable) : "");
    }
}

TEST(RawMetadata, RefusalsNameTheFileAndTheReason) {
    test_support::ScratchDir dir;
    test_support::write_file(dir / "notes.txt", "not a picture\n");
    const std::string missing = (dir / "missing.dng").string(), notes = (dir / "notes.txt").string(),
                      fifo = (dir / "fifo.dng").string();
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // wait forever. The refusal has to come before such an open, or the test hangs.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, error;
    } cases[] = {
        {missing, "cannot read " + missing + ": No such file or directory"},
        {dir.path.string(), "cannot read " + dir.path.string() + ": Is a directory"},
        {notes, "cannot read " + notes + ": not a camera raw file that LibRaw can read"},
        {fifo, "cannot read " + fifo + ": a pipe or FIFO; a regular file is needed"},
    };
    // The whole message is compared, path and reason, so a change in its wording has to be made
    // here too.
    for (const auto& c : cases) {
        RawMetadata m;
        std::string error;
        EXPECT_FALSE(raw_metadata::read_raw_metadata(c.path, m, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
