// The opcode lists attached to a DNG with exiftool, by the command the
// manual page gives, and listed back by exiftool; the run's size, lens and
// exposure taken from the same DNG through LibRaw.
#include "fixtures.h"
#include "opcode_reader.h"

#include "support/dng_writer.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cmath>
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

const char* const exiftool = "/usr/bin/exiftool";

RunResult exif(const std::vector<std::string>& args, const ScratchDir& dir) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(exiftool, args, options);
}

constexpr std::uint32_t width = 600, height = 400;  // the writer's default, RGGB
constexpr double black = 256, level = 3000;

TEST(ExiftoolConsumer, AttachesAndListsTheOpcodeLists) {
    ScratchDir dir;
    const std::vector<std::vector<double>> curves = designed_curves(-0.8, -0.25);  // 1.5 EV at the corner
    write_file(dir / "vign_params.dat", params_text(curves));
    // A flat field darkened site by site by its colour's curve.
    const int rggb[4] = {1, 2, 2, 3};
    auto colour_curve = [&](std::uint32_t row, std::uint32_t col) -> const std::vector<double>& {
        return curves[static_cast<std::size_t>(rggb[(row % 2) * 2 + col % 2] - 1)];
    };
    auto t_at = [](std::uint32_t row, std::uint32_t col) {
        return vignexport_test::pixel_radius(row, col, width, height);
    };
    dng_writer::DngImage image;
    dng_writer::write_dng(dir / "flat.dng", image, [&](std::uint32_t row, std::uint32_t col) {
        return static_cast<std::uint16_t>(
            std::lround(black + level * std::exp(vignexport_test::log_v(colour_curve(row, col), t_at(row, col)))));
    });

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

    // The maps as read back from the file, applied to the sites LibRaw reads
    // from it after the black level is taken off, as OpcodeList2 sees them:
    // every plane of the mosaic comes out flat.
    std::vector<opcode_reader::GainMap> read_back;
    for (const opcode_reader::Opcode& op : opcode_reader::read_list(bytes.out)) read_back.push_back(opcode_reader::gain_map(op));
    ASSERT_EQ(read_back.size(), 4u);
    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file((dir / "flat.dng").c_str()), LIBRAW_SUCCESS);
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    const std::size_t pitch = raw->imgdata.sizes.raw_pitch / 2;
    double worst[4] = {};
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t col = 0; col < width; ++col) {
            const opcode_reader::GainMap& m = read_back[(row % 2) * 2 + col % 2];
            ASSERT_EQ(m.top, row % 2);
            ASSERT_EQ(m.left, col % 2);
            double site = raw->imgdata.rawdata.raw_image[row * pitch + col] - black;
            double corrected = site * opcode_reader::gain_at(m, row, col, width, height) / level;
            worst[(row % 2) * 2 + col % 2] = std::max(worst[(row % 2) * 2 + col % 2], std::fabs(std::log2(corrected)));
        }
    for (double w : worst) EXPECT_LT(w, 0.01);

    // The plain tag name writes nothing into this DNG.
    dng_writer::write_dng(dir / "plain.dng", image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    exif({"-overwrite_original", "-OpcodeList2#<=maps.bin", "plain.dng"}, dir);
    EXPECT_EQ(exif({"-s", "-OpcodeList2", "plain.dng"}, dir).out, "");
}

TEST(ExiftoolConsumer, LensfunTakesTheLensFromTheRawFile) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
    dng_writer::DngImage image;
    image.width = 400;
    image.height = 300;
    image.focal_length_mm = 35;
    image.f_number = 5.6;
    image.subject_distance_m = 3;
    dng_writer::write_dng(dir / "flat.dng", image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    RunResult run = vignexport({"lensfun", "--crop", "1.5", "--from", "flat.dng"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The camera too, so that a database without it still finds the lens.
    EXPECT_NE(run.out.find("    <camera>\n"
                           "        <maker>Testmaker</maker>\n"
                           "        <model>Flat 1</model>\n"
                           "        <mount>Generic</mount>\n"
                           "        <cropfactor>1.5</cropfactor>\n"
                           "    </camera>\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("        <maker>Testmaker</maker>\n"
                           "        <model>Test 50mm F4</model>\n"
                           "        <mount>Generic</mount>\n"
                           "        <focal value=\"35\"/>\n"
                           "        <cropfactor>1.5</cropfactor>\n"
                           "        <aspect-ratio>1.33333</aspect-ratio>\n"),
              std::string::npos)
        << run.out;
    // The focus distance is the file's EXIF SubjectDistance.
    EXPECT_NE(run.out.find("<vignetting model=\"pa\" focal=\"35\" aperture=\"5.6\" distance=\"3\""), std::string::npos);
}

}  // namespace
