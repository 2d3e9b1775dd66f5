// flatrings end to end on synthetic flat fields written with the real
// libraries: the levels it recovers against the known fall-off, the
// curves shadecurve fits to its records, and every refusal, word for word.
#include "flatrings/flat_fields.h"
#include "flatrings/rings.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"
#include "support/tiff_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using flat_fields::true_level;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;

RunResult flatrings(const ScratchDir& dir, const std::vector<std::string>& args) {
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(FLATRINGS_EXE, args, options);
}

// The lines of a program's standard error, without their line feeds.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Record {
    double r, a[3], b[3];
};

std::vector<Record> records_of(const std::string& text) {
    std::vector<Record> out;
    std::istringstream in(text);
    Record rec;
    while (in >> rec.r >> rec.a[0] >> rec.a[1] >> rec.a[2] >> rec.b[0] >> rec.b[1] >> rec.b[2]) out.push_back(rec);
    EXPECT_TRUE(in.eof()) << "records end in something else";
    return out;
}

// Values of each channel in each ring of a width x height Bayer (RGGB)
// sensor or RGB image, counted from the geometry alone.
std::vector<std::array<double, 3>> ring_counts(unsigned width, unsigned height, unsigned rings, bool bayer) {
    std::vector<std::array<double, 3>> n(rings + 1, {0, 0, 0});
    RingGeometry g = centred_rings(width, height, rings);
    for (unsigned row = 0; row < height; ++row)
        for (unsigned col = 0; col < width; ++col) {
            auto& ring = n[ring_of(g, row, col)];
            if (bayer)
                ring[(row % 2) + (col % 2)] += 1;
            else
                for (double& c : ring) c += 1;
        }
    return n;
}

// Each record's levels against the truth at its r, within four standard
// errors of a median of n noisy values (1.2533 sigma / sqrt n).
void expect_within_noise(const std::vector<Record>& records, unsigned width, unsigned height, bool bayer,
                         double green_centre, double unit) {
    ASSERT_GT(records.size(), 80u);
    const auto n = ring_counts(width, height, 100, bayer);
    for (const Record& rec : records) {
        unsigned k = static_cast<unsigned>(rec.r * 100);
        for (unsigned c = 0; c < 3; ++c) {
            double truth = true_level(c, rec.r, green_centre);
            double sigma = 1.2533 * std::sqrt(truth + 6.25) / std::sqrt(n[k][c]);
            EXPECT_NEAR(rec.a[c] * unit, truth, 4 * sigma + 0.5) << "r " << rec.r << " channel " << c;
            EXPECT_EQ(rec.a[c], rec.b[c]);
        }
    }
}

// The relative illumination of each fitted channel of vign_params.dat,
// exp(f(r) - c1), against the truth, from r = 0 to the last ring written.
void expect_curves_within(const fs::path& dir, double last_r, double green_centre, double tolerance_ev) {
    std::istringstream params(read_file(dir / "vign_params.dat"));
    int npoly = 0;
    double offset[3];
    params >> npoly >> offset[0] >> offset[1] >> offset[2];
    ASSERT_EQ(npoly, 6);
    for (unsigned channel = 0; channel < 4; ++channel) {
        double coef[6];
        for (double& x : coef) params >> x;
        ASSERT_TRUE(params) << "channel " << channel + 1;
        auto truth = [&](double r) {
            if (channel < 3) return true_level(channel, r, green_centre);
            return (true_level(0, r, green_centre) + true_level(1, r, green_centre) + true_level(2, r, green_centre)) / 3;
        };
        for (double r = 0; r <= last_r; r += 0.01) {
            double f = 0, power = 1;
            for (double x : coef) {
                f += x * power;
                power *= r;
            }
            double ev = (f - coef[0] - std::log(truth(r) / truth(0))) / std::log(2.0);
            EXPECT_LT(std::fabs(ev), tolerance_ev) << "channel " << channel + 1 << " at r " << r;
        }
    }
}

dng_writer::DngImage small_spec(unsigned width = 600, unsigned height = 400) {
    dng_writer::DngImage image;
    image.width = width;
    image.height = height;
    return image;
}

// The second image feeds channels 1 to 3 and the first channel 4: both
// must be one setting of the lens, as far as their files say.
TEST(RawFlatField, TwoImagesMustBeOneSettingOfTheLens) {
    ScratchDir dir;
    struct File {
        const char* name;
        const char* lens;
        double focal, f_number;
    };
    const File files[] = {{"a.dng", "Test 50mm F4", 50, 4},   {"stopped.dng", "Test 50mm F4", 50, 5.6},
                          {"longer.dng", "Test 50mm F4", 51, 4}, {"other.dng", "Test 35mm F2", 50, 4},
                          {"near.dng", "Test 50mm F4", 50.4, 4.03}, {"bare.dng", "", 0, 0}};
    for (const File& f : files) {
        dng_writer::DngImage image = small_spec();
        image.lens_model = f.lens;
        image.focal_length_mm = f.focal;
        image.f_number = f.f_number;
        flat_fields::write_flat_dng(dir / f.name, image, 2400);
    }
    const struct {
        const char* second;
        std::string err;  // "": accepted
    } cases[] = {
        {"stopped.dng", "a.dng (Testmaker Flat 1, Test 50mm F4, 50 mm, f/4) and stopped.dng (Testmaker Flat 1, Test "
                        "50mm F4, 50 mm, f/5.6) are not one setting of the lens: channel 4 would come from the one and "
                        "channels 1 to 3 from the other; measure each setting on its own"},
        {"longer.dng", "a.dng (Testmaker Flat 1, Test 50mm F4, 50 mm, f/4) and longer.dng (Testmaker Flat 1, Test "
                       "50mm F4, 51 mm, f/4) are not one setting of the lens: channel 4 would come from the one and "
                       "channels 1 to 3 from the other; measure each setting on its own"},
        {"other.dng", "a.dng (Testmaker Flat 1, Test 50mm F4, 50 mm, f/4) and other.dng (Testmaker Flat 1, Test 35mm "
                      "F2, 50 mm, f/4) are not one setting of the lens: channel 4 would come from the one and channels "
                      "1 to 3 from the other; measure each setting on its own"},
        {"near.dng", ""},  // within 1 %: the rounding of one setting
        {"bare.dng", ""},  // nothing to compare
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        RunResult run = flatrings(dir, {"--quiet", "a.dng", c.second});
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "flatrings: " + c.err + "\n");
    }
}

TEST(RawFlatField, RecoversEachChannelUnmovedByDustAndHotPixels) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "flat.dng", small_spec(), 2400);
    RunResult run = flatrings(dir, {"flat.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The clipped patch of 24 x 24 pixels is 0.24% of the frame; the hot
    // pixels at saturation add a few sites to each channel.  The summary
    // line comes first, its quality figures after it.
    const std::vector<std::string> err = lines_of(run.err);
    ASSERT_EQ(err.size(), 3u) << run.err;
    EXPECT_EQ(err[0],
              "flatrings: flat.dng: Testmaker Flat 1, Test 50mm F4, 50 mm, f/4; 600 x 400; black 256, saturation 4095; "
              "clipped red 0.24%, green 0.26%, blue 0.25%; 95 of 100 rings");
    EXPECT_EQ(err[1].rfind("flatrings: flat.dng: planar term ", 0), 0u) << err[1];
    std::vector<Record> records = records_of(run.out);
    expect_within_noise(records, 600, 400, true, 2400, 1);
    // The dust speck darkens 2% of green's values in ring 30 by 35%: a
    // mean would sit 0.7% low there, the median stays within 0.3%.
    for (const Record& rec : records) {
        if (static_cast<int>(rec.r * 100) != 30) continue;
        EXPECT_NEAR(rec.a[1] / true_level(1, rec.r, 2400), 1, 0.003);
    }
}

TEST(RawFlatField, WarnsOfAClippedShareAndGoesOn) {
    ScratchDir dir;
    // A blown strip down the left edge: a tenth of every channel, none of the centre.
    dng_writer::write_dng(dir / "strip.dng", small_spec(), [](std::uint32_t, std::uint32_t col) {
        return static_cast<std::uint16_t>(col < 60 ? 4095 : 2256);
    });
    RunResult run = flatrings(dir, {"strip.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find("\nflatrings: strip.dng: planar term ")),
              "flatrings: warning: strip.dng: 10.00% of the red values are clipped; the rings leave them out\n"
              "flatrings: warning: strip.dng: 10.00% of the green values are clipped; the rings leave them out\n"
              "flatrings: warning: strip.dng: 10.00% of the blue values are clipped; the rings leave them out\n"
              "flatrings: strip.dng: Testmaker Flat 1, Test 50mm F4, 50 mm, f/4; 600 x 400; black 256, saturation 4095; "
              "clipped red 10.00%, green 10.00%, blue 10.00%; 92 of 100 rings");
    for (const Record& rec : records_of(run.out))
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(rec.a[c], 2000) << rec.r;
}

// Names from a file's metadata never reach the terminal with their
// control characters or bytes that are not UTF-8.
TEST(RawFlatField, TheSummaryShowsTheNamesFromTheFileEscaped) {
    ScratchDir dir;
    dng_writer::DngImage image = small_spec();
    image.make = "Evil\x1b[2J";
    image.model = "M\x07";
    image.lens_model = "Lens \xff\x9b" "31m \xc3\xa9";
    flat_fields::write_flat_dng(dir / "flat.dng", image, 2400);
    RunResult run = flatrings(dir, {"flat.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find("; 600 x 400")),
              "flatrings: flat.dng: Evil\\x1b[2J M\\x07, Lens \\xff\\x9b31m \xc3\xa9, 50 mm, f/4");
}

TEST(RawFlatField, ShadecurveFitsTheTrueFallOff) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "flat.dng", small_spec(), 2400);
    ASSERT_EQ(flatrings(dir, {"--quiet", "-o", "rings.txt", "flat.dng"}).status, 0);
    std::vector<Record> records = records_of(read_file(dir / "rings.txt"));
    ASSERT_FALSE(records.empty());
    test_support::RunOptions options;
    options.cwd = dir.path;
    RunResult fit = test_support::run(SHADECURVE_EXE, {"rings.txt", "-6"}, options);
    ASSERT_EQ(fit.status, 0) << fit.err;
    expect_curves_within(dir.path, records.back().r, 2400, 0.01);
}

// Other filter arrays and black patterns, read through each site's own
// colour and black.
TEST(RawFlatField, ReadsEachSiteByItsOwnColourAndBlack) {
    const std::vector<std::uint8_t> xtrans = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                              1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    struct Layout {
        const char* name;
        std::uint16_t rows, cols;
        std::vector<std::uint8_t> cfa;
        std::vector<std::uint16_t> black;
    };
    const Layout layouts[] = {
        {"BGGR", 2, 2, {2, 1, 1, 0}, {256}},
        {"RGGB, a black for each site", 2, 2, {0, 1, 1, 2}, {256, 250, 262, 270}},
        {"X-Trans 6 x 6", 6, 6, xtrans, {256}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        ScratchDir dir;
        dng_writer::DngImage image = small_spec();
        image.cfa_rows = l.rows;
        image.cfa_cols = l.cols;
        image.cfa = l.cfa;
        image.black = l.black;
        flat_fields::Faults plain;
        plain.noise = plain.dust = plain.clipped_patch = plain.hot_pixels = false;
        // The writer puts black[0] everywhere: the per-site blacks then
        // show as levels off by their differences, unless read per site.
        dng_writer::write_dng(dir / "flat.dng", image, [&](std::uint32_t row, std::uint32_t col) {
            unsigned site = (row % l.rows) * l.cols + col % l.cols;
            unsigned black = l.black.size() == 4 ? l.black[(row % 2) * 2 + col % 2] : l.black[0];
            double level = true_level(l.cfa[site], flat_fields::pixel_r(600, 400, row, col), 2400);
            return static_cast<std::uint16_t>(std::lround(level + black));
        });
        RunResult run = flatrings(dir, {"--quiet", "flat.dng"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Record> records = records_of(run.out);
        ASSERT_GT(records.size(), 80u);
        for (const Record& rec : records)
            for (unsigned c = 0; c < 3; ++c) EXPECT_NEAR(rec.a[c], true_level(c, rec.r, 2400), 1.0) << rec.r;
    }
}

TEST(LinearTiff, RecoversEachChannelAndFitsTheTrueFallOff) {
    for (bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "32-bit float" : "16-bit integer");
        ScratchDir dir;
        flat_fields::write_flat_tiff(dir / "flat.tif", 600, 400, 2400, floating);
        RunResult run = flatrings(dir, {"-o", "rings.txt", "flat.tif"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines_of(run.err).at(0), std::string("flatrings: flat.tif: 600 x 400; black 0, saturation ") +
                                               (floating ? "1" : "65535") +
                                               "; clipped red 0.25%, green 0.25%, blue 0.25%; 98 of 100 rings");
        std::vector<Record> records = records_of(read_file(dir / "rings.txt"));
        expect_within_noise(records, 600, 400, false, 2400, floating ? 65535 : 1);
        test_support::RunOptions options;
        options.cwd = dir.path;
        ASSERT_EQ(test_support::run(SHADECURVE_EXE, {"rings.txt", "-6"}, options).status, 0);
        expect_curves_within(dir.path, records.back().r, 2400, 0.01);
    }
}

TEST(SecondImage, FillsTheSecondTriple) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "a.dng", small_spec(), 2400);
    flat_fields::Faults other;
    other.seed = 2;
    flat_fields::write_flat_dng(dir / "b.dng", small_spec(), 1200, other);
    RunResult run = flatrings(dir, {"a.dng", "b.dng"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A summary and a figure line for each, and the pair's figures.
    const std::vector<std::string> err = lines_of(run.err);
    ASSERT_EQ(err.size(), 5u) << run.err;
    EXPECT_EQ(err[0].rfind("flatrings: a.dng: Testmaker", 0), 0u);
    EXPECT_EQ(err[2].rfind("flatrings: b.dng: Testmaker", 0), 0u);
    EXPECT_EQ(err[4].rfind("flatrings: the pair: light gradient ", 0), 0u);
    std::vector<Record> records = records_of(run.out);
    ASSERT_GT(records.size(), 80u);
    for (const Record& rec : records)
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(rec.a[c] / true_level(c, rec.r, 2400), 1, 0.02);
            EXPECT_NEAR(rec.b[c] / true_level(c, rec.r, 1200), 1, 0.03);
        }
}

TEST(Options, CenterOutputQuietHelpAndVersion) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "flat.dng", small_spec(), 2400);
    RunResult plain = flatrings(dir, {"--quiet", "flat.dng"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // The middle given as the centre is the default centre.
    EXPECT_EQ(flatrings(dir, {"--quiet", "--center", "300,200", "flat.dng"}).out, plain.out);
    EXPECT_EQ(flatrings(dir, {"--quiet", "--center=300,200", "--rings=100", "flat.dng"}).out, plain.out);
    EXPECT_EQ(flatrings(dir, {"--quiet", "--threads", "1", "flat.dng"}).out, plain.out);
    EXPECT_EQ(flatrings(dir, {"--quiet", "--threads=3", "flat.dng"}).out, plain.out);
    // About a corner, the rings reach across the whole frame and beyond r = 1 none is written.
    std::vector<Record> corner = records_of(flatrings(dir, {"--quiet", "--center", "0,0", "--rings", "20", "flat.dng"}).out);
    ASSERT_FALSE(corner.empty());
    EXPECT_LT(corner.back().r, 1);
    EXPECT_GT(corner.back().r, 0.9);

    RunResult to_file = flatrings(dir, {"--quiet", "-o", "rings.txt", "flat.dng"});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(read_file(dir / "rings.txt"), plain.out);

    RunResult help = flatrings(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: flatrings [options] IMAGE [SECOND_IMAGE]\n", 0), 0u) << help.out;
    RunResult version = flatrings(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "flatrings " LENS_PROFILES_VERSION "\n");
}

// The middle of a frame of odd size lies in the middle of its centre
// pixel, half a pixel from where whole-number arithmetic would put it.
TEST(Options, TheDefaultCentreOfAnOddSizedFrameIsItsExactMiddle) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "odd.dng", small_spec(601, 401), 2400);
    RunResult plain = flatrings(dir, {"--quiet", "odd.dng"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(flatrings(dir, {"--quiet", "--center", "300.5,200.5", "odd.dng"}).out, plain.out);
    EXPECT_NE(flatrings(dir, {"--quiet", "--center", "300,200", "odd.dng"}).out, plain.out);
}

TEST(Refusals, NameTheFileOrOptionAndWhatIsWrong) {
    ScratchDir dir;
    flat_fields::write_flat_dng(dir / "flat.dng", small_spec(), 2400);
    flat_fields::write_flat_dng(dir / "small.dng", small_spec(300, 200), 2400);
    test_support::write_file(dir / "notes.txt", "r levels\n");
    fs::create_directory(dir / "folder");
    flat_fields::write_plain_tiff(dir / "rgb8.tif", 60, 40, 8, 3, 2, 128);
    flat_fields::write_plain_tiff(dir / "palette.tif", 60, 40, 8, 1, 3, 1);
    flat_fields::write_plain_tiff(dir / "grey16.tif", 60, 40, 16, 1, 1, 1000);
    flat_fields::write_plain_tiff(dir / "short.tif", 60, 40, 16, 3, 2, 1000, 10);
    auto constant = [&](const char* name, std::uint16_t count) {
        dng_writer::write_dng(dir / name, small_spec(), [count](std::uint32_t, std::uint32_t) { return count; });
    };
    // Headers that claim far more than the file holds: a gigabyte of
    // levels over a strip of 8 bytes, and 65535 samples to each of 64000
    // pixels (an 8 GB row buffer) in a file of 131 kB.
    using tiff_bytes::long_type;
    using tiff_bytes::short_type;
    auto claiming = [&](const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                        std::uint32_t compression) {
        test_support::write_file(dir / name, tiff_bytes::build({{256, long_type, {width}},
                                                                {257, long_type, {height}},
                                                                {258, short_type, std::vector<std::uint32_t>(samples, 16)},
                                                                {259, short_type, {compression}},
                                                                {262, short_type, {2}},
                                                                {273, long_type, {8}},
                                                                {277, short_type, {samples}},
                                                                {278, long_type, {height}},
                                                                {279, long_type, {8}}},
                                                               std::string(8, '\0')));
    };
    claiming("gigabyte.tif", 16384, 10922, 3, 1);
    claiming("samples.tif", 64000, 1, 65535, 8);  // Deflate
    claiming("huge.tif", 60000, 60000, 3, 8);
    // Strips that could hold 1.6 GB of levels, compressed.
    test_support::write_file(dir / "large.tif", tiff_bytes::build({{256, long_type, {16384}},
                                                                   {257, long_type, {16384}},
                                                                   {258, short_type, {16, 16, 16}},
                                                                   {259, short_type, {8}},
                                                                   {262, short_type, {2}},
                                                                   {273, long_type, {8}},
                                                                   {277, short_type, {3}},
                                                                   {278, long_type, {16384}},
                                                                   {279, long_type, {1200000}}},
                                                                  std::string(1200000, '\0')));
    // A 6 x 6 pattern whose dimension has three values, which crashes
    // LibRaw's TIFF parser; the example cut short inside its directory,
    // which LibRaw reads with a black level of 1 instead of 256.
    dng_writer::DngImage six = small_spec();
    six.cfa_rows = six.cfa_cols = 6;
    six.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    dng_writer::write_dng(dir / "crash.dng", six, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    std::string crash = read_file(dir / "crash.dng");
    tiff_bytes::set_count(crash, 33421, 3);
    test_support::write_file(dir / "crash.dng", crash);
    test_support::write_file(dir / "cut.dng", read_file(EXAMPLE_DNG).substr(0, 308200));
    constant("blown.dng", 4095);
    constant("dark.dng", 256 + 3);
    constant("dim.dng", 256 + 16);

    const struct {
        std::vector<std::string> args;
        int status;  // 2: a command line that cannot be followed, which also points to --help
        std::string err;
    } cases[] = {
        {{"missing.dng"}, 1, "cannot read missing.dng: No such file or directory"},
        {{"folder"}, 1, "cannot read folder: Is a directory"},
        {{"notes.txt"}, 1, "cannot read notes.txt: not a camera raw file that LibRaw can read"},
        {{"rgb8.tif"}, 1, "rgb8.tif: an 8-bit TIFF is almost never linear; give a 16-bit integer or 32-bit float linear RGB TIFF"},
        {{"palette.tif"}, 1, "palette.tif: a palette TIFF holds no linear levels"},
        {{"grey16.tif"}, 1, "grey16.tif: not an RGB TIFF (photometric interpretation 1, 1 sample per pixel)"},
        // A header may claim any size: nothing that large is held in memory.
        {{"huge.tif"}, 1, "cannot read huge.tif: its compressed strips hold 8 bytes, too few for the 21600000000 bytes of 60000 x 60000 pixels: cut short or damaged"},
        {{"large.tif"}, 1, "large.tif: an image of 16384 x 16384 pixels is larger than flatrings reads (1 GiB of levels)"},
        // libtiff reads one long uncompressed strip as many of a few rows
        // each, and gives each the bytes it should hold.
        {{"gigabyte.tif"}, 1, "cannot read gigabyte.tif: strip 1 of 10922 runs past the end of the file: cut short or damaged"},
        {{"samples.tif"}, 1, "cannot read samples.tif: its compressed strips hold 8 bytes, too few for the 8388480000 bytes of 64000 x 1 pixels: cut short or damaged"},
        {{"crash.dng"}, 1, "cannot read crash.dng: its CFARepeatPatternDim (tag 33421) is not the two SHORTs of a pattern's rows and columns (type 3, 3 values)"},
        {{"cut.dng"}, 1, "cannot read cut.dng: the file ends inside its Model (tag 272): cut short or damaged"},
        {{"short.tif"}, 1, "cannot read short.tif: row 10: Not enough data at scanline 10 (short 360 bytes)"},
        {{"blown.dng"}, 1, "blown.dng: overexposed: 100.0% of the centre's red values are clipped (at or above 4095)"},
        {{"dark.dng"}, 1, "dark.dng: too dark: the centre's median red level is 3 above black, less than 16"},
        {{"flat.dng", "small.dng"}, 1, "flat.dng is 600 x 400 pixels but small.dng is 300 x 200: the two images must be the same size"},
        {{"flat.dng", "missing.dng"}, 1, "cannot read missing.dng: No such file or directory"},
        {{}, 2, "no image given"},
        {{"a", "b", "c"}, 2, "more than two images given ('c')"},
        {{"--bogus", "flat.dng"}, 2, "unknown option '--bogus'"},
        {{"--rings", "0", "flat.dng"}, 2, "--rings: expected a whole number from 1 to 9999, not '0'"},
        {{"--rings", "10000", "flat.dng"}, 2, "--rings: expected a whole number from 1 to 9999, not '10000'"},
        {{"--rings=1.5", "flat.dng"}, 2, "--rings: expected a whole number from 1 to 9999, not '1.5'"},
        {{"--rings", " 5", "flat.dng"}, 2, "--rings: expected a whole number from 1 to 9999, not ' 5'"},
        {{"flat.dng", "--rings"}, 2, "--rings needs a value"},
        {{"--threads", "0", "flat.dng"}, 2, "--threads: expected a whole number from 1 to 1024, not '0'"},
        {{"--threads=2x", "flat.dng"}, 2, "--threads: expected a whole number from 1 to 1024, not '2x'"},
        {{"flat.dng", "-o"}, 2, "-o needs a value"},
        {{"-o", "", "flat.dng"}, 2, "-o: an empty file name"},
        {{"--center", "10", "flat.dng"}, 2, "--center: expected X,Y in pixels, for instance 3000,2000, or optical, not '10'"},
        {{"--center", "1e999,2", "flat.dng"}, 2, "--center: expected X,Y in pixels, for instance 3000,2000, or optical, not '1e999,2'"},
        {{"--center", "300, 200", "flat.dng"}, 2, "--center: expected X,Y in pixels, for instance 3000,2000, or optical, not '300, 200'"},
        {{"--center", "601,10", "flat.dng"}, 1, "--center 601,10 lies outside the 600 x 400 pixels of flat.dng"},
        {{"--rings", "9999", "small.dng"}, 1, "small.dng: no ring holds 64 values of each channel; use fewer rings"},
        {{"-o", "flat.dng", "flat.dng"}, 1, "-o flat.dng would overwrite the image flat.dng"},
        {{"-o", "folder/none/rings.txt", "flat.dng"}, 1, "cannot write folder/none/rings.txt: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        RunResult run = flatrings(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flatrings: " + c.err + "\n" + (c.status == 2 ? "Try 'flatrings --help'.\n" : ""));
    }
    // 16 counts above black is just bright enough.
    EXPECT_EQ(flatrings(dir, {"--quiet", "dim.dng"}).status, 0);
}

// A FIFO would block the run until a writer came, and a pipe read through
// /dev/stdin would be taken for a file that is not a raw file: both are
// refused by name, before they are opened.
TEST(Refusals, AnImageThatIsNotARegularFile) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "flat.dng").c_str(), 0600), 0);
    test_support::RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 10;
    RunResult fifo = test_support::run(FLATRINGS_EXE, {"flat.dng"}, options);
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err, "flatrings: cannot read flat.dng: a pipe or FIFO; a regular file is needed\n");

    options.stdin_text = read_file(EXAMPLE_DNG);
    RunResult piped = test_support::run(FLATRINGS_EXE, {"/dev/stdin"}, options);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "flatrings: cannot read /dev/stdin: a pipe or FIFO; a regular file is needed\n");
    EXPECT_EQ(piped.out, "");
}

// The writer of the example says how it is used, and never takes an
// option for the name of the file to write.
TEST(ExampleWriter, SaysHowItIsUsedInsteadOfWritingAFileNamedLikeAnOption) {
    ScratchDir dir;
    test_support::RunOptions options;
    options.cwd = dir.path;
    RunResult help = test_support::run(MAKE_EXAMPLE_EXE, {"--help"}, options);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: make_example_flat_field FILE\n", 0), 0u) << help.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o"}, {}, {"a.dng", "b.dng"}}) {
        RunResult slip = test_support::run(MAKE_EXAMPLE_EXE, args, options);
        EXPECT_EQ(slip.status, 2);
        EXPECT_EQ(slip.err.rfind("Usage: make_example_flat_field FILE\n", 0), 0u) << slip.err;
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
    ASSERT_EQ(test_support::run(MAKE_EXAMPLE_EXE, {"--", "-flat.dng"}, options).status, 0);
    EXPECT_EQ(read_file(dir / "-flat.dng"), read_file(EXAMPLE_DNG));
}

}  // namespace
