// vignexport dng: the opcode lists decoded back field by field, and their
// gains applied to a synthetic raw image as a DNG reader applies them.
#include "fixtures.h"
#include "opcode_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

constexpr std::uint32_t width = 600, height = 400;

// Fixes the frame to the size passed as --size, so that the expected fall-off and the applied gain
// are taken at the same pixel.
double t_at(std::uint32_t row, std::uint32_t col) {
    return vignexport_test::pixel_radius(row, col, width, height);
}

// Checks the maps twice: first the fields and the corner gain of each, then their effect on every
// pixel of the frame.
TEST(Dng, GainMapsPerSiteFlattenEveryPlane) {
    ScratchDir dir;
    // 1.5 EV at the corner, the blue falling faster than the red.
    std::vector<std::vector<double>> curves = designed_curves(-0.8, -0.25);
    write_file(dir / "vign_params.dat", params_text(curves));
    RunResult run = vignexport({"dng", "--size", "600x400", "--cfa", "GRBG", "-o", "maps.bin"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // With -o the list goes to the file, and a clean run prints nothing on either stream.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    std::vector<opcode_reader::Opcode> list = opcode_reader::read_list(read_file(dir / "maps.bin"));
    // An assertion, because the loops below index four entries.
    ASSERT_EQ(list.size(), 4u);
    // Channels count from 1 as red, green, blue, so a curve is found at the channel less one. Site
    // 2 is row 1, column 0, which is blue in GRBG: channel 3, curves[2].
    const int site_channel[4] = {2, 1, 3, 2};  // GRBG, row by row
    std::vector<opcode_reader::GainMap> maps;
    for (std::uint32_t site = 0; site < 4; ++site) {
        SCOPED_TRACE(site);
        const opcode_reader::Opcode& op = list[site];
        EXPECT_EQ(op.id, 9u);  // GainMap
        EXPECT_EQ(op.version, 0x01030000u);
        EXPECT_EQ(op.flags, 1u);  // optional
        opcode_reader::GainMap m = opcode_reader::gain_map(op);
        // The site number holds the row in its upper bit and the column in its lower: site 3
        // starts at row 1, column 1. With a pitch of 2 each map then touches only its own colour.
        EXPECT_EQ(m.top, site / 2);
        EXPECT_EQ(m.left, site % 2);
        EXPECT_EQ(m.bottom, height);
        EXPECT_EQ(m.right, width);
        EXPECT_EQ(m.plane, 0u);
        EXPECT_EQ(m.planes, 1u);
        EXPECT_EQ(m.row_pitch, 2u);
        EXPECT_EQ(m.col_pitch, 2u);
        EXPECT_GE(m.points_v, 3u);
        EXPECT_GE(m.points_h, m.points_v);  // a landscape frame, spaced alike both ways
        // The points span the frame from 0 to 1 with both ends included, so 3 points lie 0.5
        // apart.
        EXPECT_DOUBLE_EQ(m.spacing_v, 1.0 / (m.points_v - 1));
        EXPECT_DOUBLE_EQ(m.spacing_h, 1.0 / (m.points_h - 1));
        EXPECT_EQ(m.origin_v, 0);
        EXPECT_EQ(m.origin_h, 0);
        EXPECT_EQ(m.map_planes, 1u);
        // The first point holds the gain of the corner pixel, at its centre.
        EXPECT_NEAR(std::log(static_cast<double>(m.gains[0])),
                    -vignexport_test::log_v(curves[site_channel[site] - 1], t_at(0, 0)), 1e-6);
        maps.push_back(m);
    }

    // Every site of the mosaic is corrected by exactly one map, and the
    // corrected flat field is flat in every plane.
    double worst[4] = {};
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t col = 0; col < width; ++col) {
            int applied = 0;
            for (std::uint32_t site = 0; site < 4; ++site) {
                const opcode_reader::GainMap& m = maps[site];
                // The comparisons come first because the coordinates are unsigned: row 0 less a
                // top of 1 would wrap around.
                if (row < m.top || col < m.left || (row - m.top) % m.row_pitch || (col - m.left) % m.col_pitch) continue;
                ++applied;
                double value = std::exp(vignexport_test::log_v(curves[site_channel[site] - 1], t_at(row, col)));
                double corrected = value * opcode_reader::gain_at(m, row, col, width, height);
                // A perfect gain brings the value back to 1, whose log2 is 0, so this is the
                // remaining error in stops, too bright or too dark alike.
                worst[site] = std::max(worst[site], std::fabs(std::log2(corrected)));
            }
            // Stops at the first pixel with no map or several, instead of reporting up to 240000
            // of them.
            ASSERT_EQ(applied, 1) << row << ", " << col;
        }
    // 0.01 stops is a difference of about 0.7 percent in brightness.
    for (double w : worst) EXPECT_LT(w, 0.01);
}

// At strength 0.5 every gain is the square root of the full one.
TEST(Dng, StrengthScalesTheGainsInStops) {
    ScratchDir dir;
    std::vector<std::vector<double>> curves = designed_curves(-0.8, -0.25);
    write_file(dir / "vign_params.dat", params_text(curves));
    // Neither a pattern nor a source file is given here, so the expected sites follow RGGB.
    RunResult run = vignexport({"dng", "--size", "600x400", "--strength", "0.5", "-o", "maps.bin"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const int site_channel[4] = {1, 2, 2, 3};  // RGGB
    std::vector<opcode_reader::Opcode> list = opcode_reader::read_list(read_file(dir / "maps.bin"));
    ASSERT_EQ(list.size(), 4u);
    for (std::uint32_t site = 0; site < 4; ++site) {
        opcode_reader::GainMap m = opcode_reader::gain_map(list[site]);
        // A square root halves the logarithm, hence the factor -0.5 on the logarithm of the
        // fall-off. The tolerance in the logarithm is a relative error of about one in a million.
        EXPECT_NEAR(std::log(static_cast<double>(m.gains[0])),
                    -0.5 * vignexport_test::log_v(curves[site_channel[site] - 1], t_at(0, 0)), 1e-6);
    }
}

// One polynomial serves the whole image here, so only the chosen channel, the third curve, is
// expected to come out flat.
TEST(Dng, FixVignetteRadialFlattensTheChosenChannel) {
    ScratchDir dir;
    std::vector<std::vector<double>> curves = designed_curves(-0.8, -0.25);
    write_file(dir / "vign_params.dat", params_text(curves));
    RunResult run = vignexport({"dng", "--radial", "--channel", "3", "-o", "radial.bin"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<opcode_reader::Opcode> list = opcode_reader::read_list(read_file(dir / "radial.bin"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 3u);  // FixVignetteRadial
    EXPECT_EQ(list[0].version, 0x01030000u);
    EXPECT_EQ(list[0].flags, 1u);
    opcode_reader::FixVignetteRadial radial = opcode_reader::fix_vignette_radial(list[0]);
    // The centre is given as a fraction of the frame, so 0.5 is its middle whatever the image
    // size; the command gets no --size.
    EXPECT_EQ(radial.cx, 0.5);
    EXPECT_EQ(radial.cy, 0.5);
    double worst = 0;
    // Every third row and column gives 134 by 200 samples, enough for a correction that varies
    // smoothly with the radius.
    for (std::uint32_t row = 0; row < height; row += 3)
        for (std::uint32_t col = 0; col < width; col += 3) {
            double value = std::exp(vignexport_test::log_v(curves[2], t_at(row, col)));
            worst = std::max(worst, std::fabs(std::log2(value * opcode_reader::gain_at(radial, row, col, width, height))));
        }
    EXPECT_LT(worst, 0.01);

    // The listing names the same fields.
    run = vignexport({"dng", "--radial", "--channel", "3", "--text"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The cut falls at the first k0 after two spaces, which is the coefficient line; the k0 in the
    // formula has a single space before it. The 76 bytes are 4 for the opcode count, 16 for the
    // opcode's header and 56 for seven doubles: five coefficients and the centre.
    EXPECT_EQ(run.out.substr(0, run.out.find("  k0")),
              "OpcodeList3: 1 opcode, 76 bytes\n"
              "\n"
              "opcode 1: FixVignetteRadial (id 3), DNG 1.3.0.0, flags 1 (optional), 56 bytes of parameters\n"
              "  gain 1 + k0 r^2 + k1 r^4 + k2 r^6 + k3 r^8 + k4 r^10, r = 1 at the corners\n");
    char k0[64];
    // Seventeen significant digits identify a double exactly, so the listing must show the very
    // coefficient stored in the binary list.
    std::snprintf(k0, sizeof k0, "  k0 %.17g\n", radial.k[0]);
    EXPECT_NE(run.out.find(k0), std::string::npos) << run.out;
}

}  // namespace
