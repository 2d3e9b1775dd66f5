// flatrings' figures of how evenly a flat field was lit, end to end on
// synthetic raw frames of 1.5 megapixels with a known fall-off: a light
// gradient in one image, a 180-degree pair with a decentred lens, clean
// fields, a bright spot; and the table of --quality that other programs
// read.
#include "flatrings/flat_fields.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::RunResult;
using test_support::ScratchDir;

// The middle is at 768,512 and the half diagonal is about 923 pixels. The centre 784,500 given as
// text in the pair test follows from these sizes, so it must change with them.
constexpr unsigned width = 1536, height = 1024;

// Runs inside the scratch directory, so the bare file names in the arguments, and in the messages
// compared later, resolve there.
RunResult flatrings(const ScratchDir& dir, const std::vector<std::string>& args) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(FLATRINGS_EXE, args, options);
}

// Size and seed are set here and everything else about the image and its faults keeps its default,
// so the frames of a test differ just in scene and seed. The scene counts positions from the top
// left, with y growing downwards.
void write_frame(const ScratchDir& dir, const std::string& name, const flat_fields::Scene& scene, unsigned seed) {
    dng_writer::DngImage image;
    image.width = width;
    image.height = height;
    flat_fields::Faults faults;
    faults.seed = seed;
    flat_fields::write_flat_dng(dir / name, image, 3000, faults, scene);
}

// The --quality table: each row's fields by column name, rows by their
// first field.
using Table = std::map<std::string, std::map<std::string, std::string>>;

// Pairs fields with header names by position. A row of the wrong length, a blank line included, is
// reported and reading goes on; of two rows with the same first field the later one overwrites the
// earlier. Empty text gives an empty table.
Table table_of(const std::string& text) {
    Table table;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; header >> name;) names.push_back(name);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        EXPECT_EQ(row.size(), names.size()) << line;
        // Both bounds are needed: a short or long row has already failed the check but does not
        // stop the test. For a blank line the loop body never runs, so row[0] is not touched.
        for (std::size_t k = 0; k < row.size() && k < names.size(); ++k) table[row[0]][names[k]] = row[k];
    }
    return table;
}

// A missing row or column throws from at(), which fails the test. A "-" is reported here and
// returned as NaN, for which the callers' comparisons fail as well.
double number(const Table& t, const std::string& row, const std::string& column) {
    const std::string& text = t.at(row).at(column);
    EXPECT_NE(text, "-") << row << " " << column;
    return text == "-" ? std::nan("") : std::stod(text);
}

// The difference of two directions, in degrees.
double apart(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// Looks for the word anywhere in the error output. The note that one image cannot tell the two
// causes apart lacks that word, so it does not count as a warning.
bool warns(const RunResult& run) { return run.err.find("warning") != std::string::npos; }

struct Record {
    double r, level[6];
};

// Takes seven numbers to a record without regard to line ends and stops at the first text that is
// not a number, dropping an unfinished record. A file that cannot be read thus gives few or no
// records, which the callers' size checks must catch.
std::vector<Record> records_of(const std::string& text) {
    std::vector<Record> out;
    std::istringstream in(text);
    Record rec;
    while (in >> rec.r >> rec.level[0] >> rec.level[1] >> rec.level[2] >> rec.level[3] >> rec.level[4] >> rec.level[5])
        out.push_back(rec);
    return out;
}

TEST(Quality, OneImageGivesTheSumOfItsGradientAndItsDecentring) {
    ScratchDir dir;
    flat_fields::Scene scene;
    scene.gradient_ev = 0.1;
    scene.gradient_toward = 30;
    write_frame(dir, "gradient.dng", scene, 1);
    const RunResult run = flatrings(dir, {"-o", "rings.txt", "--quality", "quality.txt", "gradient.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = table_of(test_support::read_file(dir / "quality.txt"));
    EXPECT_NEAR(number(t, "1", "planar_ev"), 0.1, 0.01);
    EXPECT_LT(apart(number(t, "1", "planar_deg"), 30), 10);
    EXPECT_EQ(t.at("1").at("warnings"), "planar");
    EXPECT_EQ(t.count("pair"), 0u);
    // Without the pair flatrings says the two are not told apart, and the
    // warning names both causes and the pair that tells them apart.
    EXPECT_NE(run.err.find("flatrings: gradient.dng: one image cannot tell a light gradient across the target from a "
                           "lens decentred on the sensor: the planar term is their sum"),
              std::string::npos)
        << run.err;
    // The expected text is cut after 0.1, so that further digits of the figure may follow.
    EXPECT_NE(run.err.find("flatrings: warning: gradient.dng: a planar term of 0.1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a light gradient across the target or a lens decentred on the sensor; shoot the "
                           "180-degree pair to tell them apart, and move or diffuse the light\n"),
              std::string::npos)
        << run.err;
}

// The gradient belongs to the target and the decentring to the camera. Turning the camera by 180
// degrees reverses the first in the image and leaves the second, and that difference lets the pair
// separate them.
TEST(Quality, ThePairTellsTheLightGradientFromTheDecentring) {
    ScratchDir dir;
    // The lens 20 pixels off the middle, up and to the right; the target's
    // gradient turns with the camera.
    flat_fields::Scene scene;
    scene.gradient_ev = 0.1;
    scene.gradient_toward = 30;
    // 16 and -12 make an offset of hypot(16, 12) = 20 pixels; the negative dy is upwards because
    // rows count down.
    scene.centre_dx = 16;
    scene.centre_dy = -12;
    write_frame(dir, "first.dng", scene, 1);
    // 30 + 180 = 210 degrees. The centre offsets stay as they were, since the lens keeps its place
    // over the sensor.
    scene.gradient_toward = 210;
    write_frame(dir, "turned.dng", scene, 2);
    const double true_x = width / 2.0 + 16, true_y = height / 2.0 - 12;

    const RunResult run = flatrings(dir, {"-o", "middle.txt", "--quality", "quality.txt", "first.dng", "turned.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = table_of(test_support::read_file(dir / "quality.txt"));
    EXPECT_NEAR(number(t, "pair", "gradient_ev"), 0.1, 0.01);
    // The direction is given as the first image shows it, 30 and not 210, so the order of the two
    // files matters.
    EXPECT_LT(apart(number(t, "pair", "gradient_deg"), 30), 10);
    EXPECT_LT(std::hypot(number(t, "pair", "centre_x") - true_x, number(t, "pair", "centre_y") - true_y), 2);
    EXPECT_NEAR(number(t, "pair", "offset_px"), 20, 2);
    // The offset as a percentage of the half diagonal: 100 * 20 / 923 is about 2.17.
    EXPECT_NEAR(number(t, "pair", "offset_pct"), 100 * 20 / std::hypot(width, height) * 2, 0.2);
    EXPECT_EQ(t.at("pair").at("warnings"), "gradient,decentring");
    // Each image alone shows the sum; with the pair no planar warning.
    EXPECT_EQ(t.at("1").at("warnings"), "-");
    EXPECT_EQ(t.at("2").at("warnings"), "-");
    EXPECT_EQ(run.err.find("one image cannot tell"), std::string::npos) << run.err;

    // About the optical centre the pair shows, the rings are those about
    // the true centre within the noise; about the middle they are not.
    ASSERT_EQ(flatrings(dir, {"--quiet", "-o", "optical.txt", "--center", "optical", "first.dng", "turned.dng"}).status, 0);
    // 784,500 is true_x,true_y written out: 768 + 16 and 512 - 12.
    ASSERT_EQ(flatrings(dir, {"--quiet", "-o", "true.txt", "--center", "784,500", "first.dng", "turned.dng"}).status, 0);
    const auto optical = records_of(test_support::read_file(dir / "optical.txt"));
    const auto truth = records_of(test_support::read_file(dir / "true.txt"));
    const auto middle = records_of(test_support::read_file(dir / "middle.txt"));
    // Equal sizes let the loop below index both lists by k. The list about the middle is not held
    // to that size, hence its own bound inside the loop.
    ASSERT_EQ(optical.size(), truth.size());
    ASSERT_GT(optical.size(), 90u);
    double off_middle = 0;
    for (std::size_t k = 0; k < optical.size(); ++k) {
        EXPECT_NEAR(optical[k].r, truth[k].r, 1e-4);
        for (unsigned c = 0; c < 6; ++c) {
            // Levels are compared as ratios, so the tolerance of 0.2% means the same in the bright
            // centre and the darker corners.
            EXPECT_NEAR(optical[k].level[c] / truth[k].level[c], 1, 0.002) << "r " << truth[k].r << " level " << c;
            if (k < middle.size()) off_middle = std::max(off_middle, std::fabs(middle[k].level[c] / truth[k].level[c] - 1));
        }
    }
    // Shows that the comparison can tell centres apart: rings about the middle must be off by more
    // than 1% somewhere, five times the tolerance granted to the optical centre.
    EXPECT_GT(off_middle, 0.01);
}

TEST(Quality, ACleanFieldAndACleanPairGiveNoWarning) {
    ScratchDir dir;
    write_frame(dir, "clean.dng", {}, 3);
    write_frame(dir, "clean-turned.dng", {}, 4);
    // The single image runs first, then the pair, both into the same output names. The second run
    // must replace quality.txt, or the lookup of the "pair" row would throw.
    for (const auto& args : {std::vector<std::string>{"clean.dng"}, std::vector<std::string>{"clean.dng", "clean-turned.dng"}}) {
        std::vector<std::string> all = {"-o", "rings.txt", "--quality", "quality.txt"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult run = flatrings(dir, all);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(warns(run)) << run.err;
        const Table t = table_of(test_support::read_file(dir / "quality.txt"));
        EXPECT_LT(number(t, "1", "planar_ev"), 0.01);
        EXPECT_LT(number(t, "1", "asymmetry_ev"), 0.03);
        EXPECT_EQ(t.at("1").at("warnings"), "-");
        if (args.size() == 2) {
            EXPECT_LT(number(t, "pair", "gradient_ev"), 0.01);
            EXPECT_LT(number(t, "pair", "offset_px"), 2);
            EXPECT_EQ(t.at("pair").at("warnings"), "-");
        }
    }
}

TEST(Quality, TheResidualAsymmetryFindsABrightSpot) {
    ScratchDir dir;
    // 15% more light over the cell of polar ring 6 (r 0.375 to 0.4375)
    // and sector 2 (90 to 135 degrees) of the default grid, and a little
    // of its neighbours.
    const double half_diagonal = std::hypot(width, height) / 2, r = 0.40625, toward = 112.5 * 3.14159265358979 / 180;
    flat_fields::Scene scene;
    scene.spot_gain = 1.15;
    // With r * half_diagonal about 375 pixels, the spot lies at about x = 768 - 143.5 = 624.5 and
    // y = 512 - 346.4 = 165.6. The sine is subtracted because angles turn anticlockwise while rows
    // count downwards.
    scene.spot_x = width / 2.0 + r * half_diagonal * std::cos(toward);
    scene.spot_y = height / 2.0 - r * half_diagonal * std::sin(toward);
    scene.spot_radius = 100;
    write_frame(dir, "spot.dng", scene, 5);
    const RunResult run = flatrings(dir, {"-o", "rings.txt", "--quality", "quality.txt", "spot.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = table_of(test_support::read_file(dir / "quality.txt"));
    // A gain of 1.15 is log2(1.15), about 0.2 EV; at least half of it must remain in the residual.
    EXPECT_GT(number(t, "1", "asymmetry_ev"), 0.1);
    // Half the width of a polar ring, 1/16 / 2, and below it half of a 45-degree sector: together
    // they hold the reported place to the spot's own cell.
    EXPECT_NEAR(number(t, "1", "asymmetry_r"), r, 1.0 / 32);
    EXPECT_LT(apart(number(t, "1", "asymmetry_deg"), 112.5), 22.5);
    // The spot does not tilt the plane.
    EXPECT_LT(number(t, "1", "planar_ev"), 0.01);
    EXPECT_EQ(t.at("1").at("warnings"), "asymmetry");
    EXPECT_NE(run.err.find("light falling unevenly or a spot on the target; diffuse the light, or clean or change the "
                           "target\n"),
              std::string::npos)
        << run.err;
}

// The table's form: its header line as documented, "-" where a figure
// does not apply, one row per image.
TEST(Quality, TheTableNamesEveryColumn) {
    ScratchDir dir;
    write_frame(dir, "clean.dng", {}, 3);
    ASSERT_EQ(flatrings(dir, {"--quiet", "-o", "rings.txt", "--quality", "quality.txt", "--sectors", "12", "clean.dng"}).status,
              0);
    const std::string text = test_support::read_file(dir / "quality.txt");
    // Compared as a whole line, names and order alike, because readers of the table may go by
    // either. A run with --sectors 12 must give the same columns.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "image planar_ev planar_ev_se planar_deg planar_deg_se asymmetry_ev asymmetry_r asymmetry_deg "
              "gradient_ev gradient_ev_se gradient_deg gradient_deg_se centre_x centre_y offset_px offset_px_se "
              "offset_pct offset_pct_se warnings");
    const Table t = table_of(text);
    ASSERT_EQ(t.size(), 1u);
    for (const char* column : {"gradient_ev", "centre_x", "offset_pct_se"}) EXPECT_EQ(t.at("1").at(column), "-");
    // number() fails on "-", so this also checks that a single image gets a standard error at all.
    EXPECT_GE(number(t, "1", "planar_ev_se"), 0);
}

TEST(Quality, OptionsRefused) {
    ScratchDir dir;
    write_frame(dir, "clean.dng", {}, 3);
    // Status 2 is for a command line that is wrong in itself and brings the hint to --help; status
    // 1 is for the refusal to overwrite an input image, without the hint.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--sectors", "3", "clean.dng"}, 2, "--sectors: expected a whole number from 4 to 32, not '3'"},
        {{"--sectors=33", "clean.dng"}, 2, "--sectors: expected a whole number from 4 to 32, not '33'"},
        {{"--sectors", "8x", "clean.dng"}, 2, "--sectors: expected a whole number from 4 to 32, not '8x'"},
        {{"--center", "optical", "clean.dng"}, 2,
         "--center optical needs the 180-degree pair: a second image of the target shot with the camera turned by 180 "
         "degrees about the lens axis"},
        {{"-o", "same.txt", "--quality", "same.txt", "clean.dng"}, 2, "-o and --quality name the same file 'same.txt'"},
        {{"--quality", "", "clean.dng"}, 2, "--quality: an empty file name"},
        {{"--quality", "clean.dng", "clean.dng"}, 1, "--quality clean.dng would overwrite the image clean.dng"},
    };
    for (const auto& c : cases) {
        // Uses the first two arguments, so each case must have at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult run = flatrings(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // The whole error output is compared, so a refused run may print its one message and
        // nothing more.
        EXPECT_EQ(run.err, "flatrings: " + c.err + "\n" + (c.status == 2 ? "Try 'flatrings --help'.\n" : ""));
    }
}

}  // namespace
