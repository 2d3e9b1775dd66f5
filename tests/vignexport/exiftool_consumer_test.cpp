// The opcode lists attached to a DNG with exiftool, by the command the
// manual page gives, and listed back by exiftool; the run's size, lens and
// exposure taken from the same DNG through LibRaw.
#include "fixtures.h"

#include "support/dng_writer.h"

#include <gtest/gtest.h>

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

const char* const exiftool = "/usr/bin/exiftool";

RunResult exif(const std::vector<std::string>& args, const ScratchDir& dir) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(exiftool, args, options);
}

TEST(ExiftoolConsumer, AttachesAndListsTheOpcodeLists) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(designed_curves(-0.8, -0.25)));
    dng_writer::DngSpec spec;  // 600 x 400, RGGB
    dng_writer::write_dng(dir / "flat.dng", spec, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });

    RunResult maps = vignexport({"dng", "--from", "flat.dng", "-o", "maps.bin"}, dir.path);
    ASSERT_EQ(maps.status, 0) << maps.err;
    RunResult radial = vignexport({"dng", "--radial", "-o", "radial.bin"}, dir.path);
    ASSERT_EQ(radial.status, 0) << radial.err;
    // The size came from the DNG: the listing says so.
    RunResult listing = vignexport({"dng", "--from", "flat.dng", "--text"}, dir.path);
    EXPECT_NE(listing.out.find("  top 0, left 0, bottom 400, right 600\n"), std::string::npos) << listing.out;

    RunResult attach = exif({"-overwrite_original", "-IFD0:OpcodeList2#<=maps.bin", "-IFD0:OpcodeList3#<=radial.bin",
                             "flat.dng"},
                            dir);
    ASSERT_EQ(attach.status, 0) << attach.out << attach.err;
    EXPECT_EQ(attach.out, "    1 image files updated\n");

    RunResult list = exif({"-s", "-OpcodeList2", "-OpcodeList3", "flat.dng"}, dir);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "OpcodeList2                     : GainMap, GainMap, GainMap, GainMap\n"
              "OpcodeList3                     : FixVignetteRadial\n");
    // The bytes in the file are the bytes written.
    RunResult bytes = exif({"-b", "-IFD0:OpcodeList2", "flat.dng"}, dir);
    EXPECT_EQ(bytes.out, read_file(dir / "maps.bin"));

    // The plain tag name writes nothing into this DNG.
    dng_writer::write_dng(dir / "plain.dng", spec, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    exif({"-overwrite_original", "-OpcodeList2#<=maps.bin", "plain.dng"}, dir);
    EXPECT_EQ(exif({"-s", "-OpcodeList2", "plain.dng"}, dir).out, "");
}

TEST(ExiftoolConsumer, LensfunTakesTheLensFromTheRawFile) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
    dng_writer::DngSpec spec;
    spec.width = 400;
    spec.height = 300;
    spec.focal_length_mm = 35;
    spec.f_number = 5.6;
    dng_writer::write_dng(dir / "flat.dng", spec, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    RunResult run = vignexport({"lensfun", "--crop", "1.5", "--from", "flat.dng"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("        <maker>Testmaker</maker>\n"
                           "        <model>Test 50mm F4</model>\n"
                           "        <mount>Generic</mount>\n"
                           "        <cropfactor>1.5</cropfactor>\n"
                           "        <aspect-ratio>1.33333</aspect-ratio>\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("<vignetting model=\"pa\" focal=\"35\" aperture=\"5.6\" distance=\"1000\""), std::string::npos);
}

}  // namespace
