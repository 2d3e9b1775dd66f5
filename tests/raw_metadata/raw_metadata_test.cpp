// The metadata of a synthetic DNG as raw_metadata reads it, and its
// refusals.
#include "raw_metadata/raw_metadata.h"
#include "support/dng_writer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using raw_metadata::RawMetadata;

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
    EXPECT_NEAR(m.f_number, 5.6, 1e-6);
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.height, 48u);
}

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
    ASSERT_TRUE(raw_metadata::read_raw_metadata((dir / "a.dng").string(), m, error)) << error;
    EXPECT_EQ(m.lens, "Lens\x1b[31m");

    const struct {
        RawMetadata m;
        const char* unprintable;
    } cases[] = {
        {{"Testmaker", "Flat 1", "Test 50mm F4 \xc3\xa9", 50, 4, 1, 1}, nullptr},
        {{"", "", "", 0, 0, 0, 0}, nullptr},
        {{"Test\x07", "Flat 1", "", 0, 0, 0, 0}, "camera maker"},
        {{"Testmaker", "Flat \xff", "Lens\n", 0, 0, 0, 0}, "camera model"},
        {{"Testmaker", "Flat 1", "Lens \xc3", 0, 0, 0, 0}, "lens model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m.maker + " " + c.m.model + " " + c.m.lens);
        const char* got = raw_metadata::unprintable_text(c.m);
        EXPECT_EQ(got ? std::string(got) : "", c.unprintable ? std::string(c.unprintable) : "");
    }
}

TEST(RawMetadata, RefusalsNameTheFileAndTheReason) {
    test_support::ScratchDir dir;
    test_support::write_file(dir / "notes.txt", "not a picture\n");
    const std::string missing = (dir / "missing.dng").string(), notes = (dir / "notes.txt").string(),
                      fifo = (dir / "fifo.dng").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, error;
    } cases[] = {
        {missing, "cannot read " + missing + ": No such file or directory"},
        {dir.path.string(), "cannot read " + dir.path.string() + ": Is a directory"},
        {notes, "cannot read " + notes + ": not a camera raw file that LibRaw can read"},
        {fifo, "cannot read " + fifo + ": a pipe or FIFO; a regular file is needed"},
    };
    for (const auto& c : cases) {
        RawMetadata m;
        std::string error;
        EXPECT_FALSE(raw_metadata::read_raw_metadata(c.path, m, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
