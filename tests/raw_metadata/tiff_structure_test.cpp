// The structure checks that decide before LibRaw reads a file, on DNGs
// written by dng_writer and then damaged a byte at a time the ways that
// crash LibRaw or have it make up levels, and on TIFFs written by hand.
#include "raw_metadata/raw_metadata.h"
#include "raw_metadata/tiff_structure.h"
#include "support/dng_writer.h"
#include "support/scratch_dir.h"
#include "support/tiff_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using test_support::ScratchDir;

// Each input is a string of bytes held in memory: dng() writes a file and reads it back, or
// build() lays out a small TIFF, and one field is then altered or the end cut off. fault_of()
// passes the result to the structure check, and the message that comes back is compared whole, an
// empty one meaning the file is accepted. The second test takes one damaged DNG through the
// functions that open a file by path. The pattern here gives the 6 x 6 DNGs their 36 colour codes.
const std::vector<std::uint8_t> xtrans = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                          1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};

// Serves the check from memory through the same kind of read callback a file would need, so no
// damaged file has to be written for the table of cases.
std::string fault_of(const std::string& bytes) {
    return raw_metadata::tiff_structure_fault(bytes.size(), [&](std::uint64_t offset, unsigned char* out, std::size_t size) {
        // The offset is tested first because the subtraction is unsigned and would wrap for an
        // offset past the end. Comparing against what remains also avoids the overflow that offset
        // + size could have: with 40 bytes, a read of 8 at offset 36 fails because only 4 are
        // left.
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    });
}

// The bytes of a DNG of `width` x `height` sites, a 6 x 6 pattern when asked.
std::string dng(const ScratchDir& dir, unsigned width, unsigned height, bool six, std::uint16_t white = 4095,
                std::vector<std::uint16_t> black = {256}) {
    dng_writer::DngImage image;
    image.width = width;
    image.height = height;
    image.white = white;
    image.black = black;
    // Without this the image keeps the writer's own default pattern, which the cases below rely on
    // being 2 x 2.
    if (six) {
        image.cfa_rows = image.cfa_cols = 6;
        image.cfa = xtrans;
    }
    // Every call with the same directory overwrites base.dng, so the bytes have to be read back
    // before the next call. The samples are all 2000 because only the structure matters here.
    dng_writer::write_dng(dir / "base.dng", image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    return test_support::read_file(dir / "base.dng");
}

TEST(TiffStructure, RefusesWhatWouldMisleadOrCrashTheRawLibrary) {
    ScratchDir dir;
    using namespace tiff_bytes;
    // The two 6 x 6 sizes matter. Read as one little-endian offset, the SHORTs 6 and 6 give 6 + 6
    // * 65536 = 393222, far beyond the 60 * 48 * 2 = 5760 bytes of small samples but inside the
    // 600 * 400 * 2 = 480000 bytes of large ones.
    const std::string bayer = dng(dir, 64, 48, false), small_six = dng(dir, 60, 48, true),
                      large_six = dng(dir, 600, 400, true), four_blacks = dng(dir, 64, 48, false, 4095, {256, 250, 262, 270});
    // Takes the bytes by value, so each case damages its own copy and the shared base files stay
    // whole for the others.
    auto changed = [](std::string bytes, const std::function<void(std::string&)>& change) {
        change(bytes);
        return bytes;
    };
    // The end of the Model's text, which the DNG writer puts after the directory.
    const std::uint32_t model_end = field_of(bayer, 272) + 7;
    // 4 x 4 samples of 16 bits fill the 32 bytes exactly, and the strip starts at 8, right after
    // the TIFF header. Moving it to 100 makes it end at 132, past the end of this small file.
    const std::string one_strip = build({{256, short_type, {4}}, {257, short_type, {4}}, {258, short_type, {16}},
                                         {273, long_type, {8}}, {279, long_type, {32}}},
                                        std::string(32, 'x'));
    // There are no pattern or black level entries, so the accepted case also shows that a DNG may
    // lack them. The white level 4095 is the highest that 12 bits hold.
    const std::vector<Field> dng_fields = {{256, short_type, {4}},       {257, short_type, {4}},
                                           {258, short_type, {12}},      {273, long_type, {8}},
                                           {279, long_type, {32}},       {50706, long_type, {0x00000401}},
                                           {50717, long_type, {4095}}};
    std::vector<Field> white_above = dng_fields;
    // back() is the WhiteLevel only while tag 50717 stays last in the list. 4096 is the first
    // value above the 12-bit range.
    white_above.back().values = {4096};

    // set_count leaves the value bytes alone, so a count that no longer fits in the entry turns
    // the old value into an offset: two StripOffsets are read from offset 8, which exists, and the
    // fault is the unequal counts. For the 0 rows, 2u << 16 stores the little-endian SHORTs 0 and
    // 2.
    const struct {
        const char* what;
        std::string bytes;
        // Empty also for input that is not a TIFF or stops within the header: the check names no
        // fault there.
        std::string fault;
    } cases[] = {
        {"a Bayer DNG", bayer, ""},
        {"a 6 x 6 DNG", small_six, ""},
        {"a TIFF of one strip", one_strip, ""},
        {"a big-endian DNG", build(dng_fields, std::string(32, 'x'), true), ""},
        {"not a TIFF", "FUJIFILMCCD-RAW 0201", ""},
        {"a header alone", "II*", ""},
        // A third value moves the pattern's dimensions out of the entry, to
        // an offset made of the two values it held: past the end of a small
        // file, into the sensor data of a larger one.  LibRaw crashes on both.
        {"pattern dimension of three values, small file", changed(small_six, [](std::string& b) { set_count(b, 33421, 3); }),
         "the file ends inside its CFARepeatPatternDim (tag 33421): cut short or damaged"},
        {"pattern dimension of three values, large file", changed(large_six, [](std::string& b) { set_count(b, 33421, 3); }),
         "its CFARepeatPatternDim (tag 33421) is not the two SHORTs of a pattern's rows and columns (type 3, 3 values)"},
        {"pattern dimension of 0 rows", changed(bayer, [](std::string& b) { set_field(b, 33421, 2u << 16); }),
         "its CFARepeatPatternDim (tag 33421) is 0 x 2"},
        {"a 6 x 6 pattern of 4 colours", changed(small_six, [](std::string& b) { set_count(b, 33422, 4); }),
         "its CFAPattern (tag 33422) holds 4 values, not the 36 of a 6 x 6 pattern"},
        {"a 2 x 2 black pattern of one level", changed(four_blacks, [](std::string& b) { set_count(b, 50714, 1); }),
         "its BlackLevel (tag 50714) holds 1 value, not the 4 of a 2 x 2 pattern of 1 sample"},
        {"white level 0", dng(dir, 64, 48, false, 0), "its WhiteLevel (tag 50717) is 0, outside the 1 to 65535 that 16-bit samples hold"},
        {"white level above 16 bits", changed(bayer, [](std::string& b) { set_field(b, 50717, 70000); }),
         "its WhiteLevel (tag 50717) is 70000, outside the 1 to 65535 that 16-bit samples hold"},
        {"white level above 12 bits, big-endian", build(white_above, std::string(32, 'x'), true),
         "its WhiteLevel (tag 50717) is 4096, outside the 1 to 4095 that 12-bit samples hold"},
        {"two white levels for one sample", changed(bayer, [](std::string& b) { set_count(b, 50717, 2); }),
         "its WhiteLevel (tag 50717) holds 2 values, not the 1 of its samples per pixel"},
        {"cut inside a tag's text", bayer.substr(0, model_end - 1),
         "the file ends inside its Model (tag 272): cut short or damaged"},
        {"cut inside the directory", bayer.substr(0, first_directory(bayer) + 40),
         "the file ends inside its directory at offset " + std::to_string(first_directory(bayer)) + ": cut short or damaged"},
        {"first directory past the end", changed(one_strip, [](std::string& b) { b[4] = 127; }),
         "the file ends inside its directory at offset 127: cut short or damaged"},
        {"a strip past the end", changed(one_strip, [](std::string& b) { set_field(b, 273, 100); }),
         "the file ends inside its image data (strip 1 of 1): cut short or damaged"},
        {"strips of two offsets and one count", changed(one_strip, [](std::string& b) { set_count(b, 273, 2); }),
         "its StripOffsets (tag 273) and StripByteCounts (tag 279) hold 2 and 1 values"},
        {"a directory that follows itself", changed(one_strip, [](std::string& b) { set_next_directory(b, first_directory(b)); }),
         "its directories refer to each other in a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole text makes a case fail when a different check refuses the file
        // first.
        EXPECT_EQ(fault_of(c.bytes), c.fault);
    }
}

// What the checks refuse, LibRaw never sees: read_raw_metadata, which
// vignexport --from uses, and flatrings end with the message.
TEST(TiffStructure, ARefusedFileNeverReachesTheRawLibrary) {
    ScratchDir dir;
    // The large size keeps the misread offset inside the file, so the expected fault is the
    // entry's count and not a file cut short.
    std::string bytes = dng(dir, 600, 400, true);
    tiff_bytes::set_count(bytes, 33421, 3);
    test_support::write_file(dir / "crash.dng", bytes);
    raw_metadata::RawMetadata m;
    std::string error;
    // Starts as true so that the last check passes only if open_raw clears it: a refused file is
    // reported as damaged, not as a format nobody knows.
    bool unknown_format = true;
    EXPECT_FALSE(raw_metadata::read_raw_metadata((dir / "crash.dng").string(), m, error));
    EXPECT_EQ(error, "cannot read " + (dir / "crash.dng").string() +
                         ": its CFARepeatPatternDim (tag 33421) is not the two SHORTs of a pattern's rows and columns "
                         "(type 3, 3 values)");
    EXPECT_FALSE(raw_metadata::open_raw((dir / "crash.dng").string(), error, &unknown_format));
    EXPECT_FALSE(unknown_format);
}

}  // namespace
