// The options for hugin's fulla, run by fulla itself on a linear 16-bit
// TIFF of a flat field darkened by the fitted curve.
#include "fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::designed_curves;
using vignexport_test::params_text;

// Owns the handle, so a failed ASSERT that returns early still closes it. When writing, the close
// also completes the TIFF, so the file is readable only once this goes out of scope.
struct Tiff {
    TIFF* tiff;
    ~Tiff() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

constexpr std::uint32_t width = 600, height = 400;
// The undarkened value, far enough below 65535 that a slight overcorrection shows as an error
// instead of clipping.
constexpr double level = 20000;

// Returns void because ASSERT_* needs that; the result is the file itself.
void write_flat_field(const fs::path& file, const std::vector<double>& coef) {
    Tiff out{TIFFOpen(file.c_str(), "w")};
    ASSERT_NE(out.tiff, nullptr);
    TIFFSetField(out.tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out.tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out.tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out.tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(out.tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(out.tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out.tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out.tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<std::uint16_t> row(width * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            double t = vignexport_test::pixel_radius(y, x, width, height);
            // The corner pixel's centre lies at t = 0.998, where the steep curve gives ln V =
            // -1.045 and a stored value of 7034.
            auto v = static_cast<std::uint16_t>(std::lround(level * std::exp(vignexport_test::log_v(coef, t))));
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
        ASSERT_EQ(TIFFWriteScanline(out.tiff, row.data(), y, 0), 1);
    }
}

// The largest |log₂(value / level)| over every colour sample of the TIFF.
double flatness(const fs::path& file) {
    Tiff in{TIFFOpen(file.c_str(), "r")};
    EXPECT_NE(in.tiff, nullptr);
    // Infinity keeps an unreadable file from passing as flat.
    if (in.tiff == nullptr) return INFINITY;
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(in.tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(in.tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(in.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(in.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(bits, 16);
    // The scanline size is in bytes and covers every sample, so an alpha channel fits too: 600
    // pixels of four samples take 4800 bytes, or 2400 values.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(in.tiff)) / 2);
    // The maximum, not a mean, so one bad sample is enough to fail; a sample of 0 gives infinity.
    double worst = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(TIFFReadScanline(in.tiff, row.data(), y, 0), 1);
        // fulla adds an alpha sample after the three colours.
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(std::log2(row[x * samples + c] / level)));
    }
    return worst;
}

TEST(FullaConsumer, FlattensALinearTiff) {
    ScratchDir dir;
    std::vector<std::vector<double>> curves = designed_curves(-0.8, -0.25);  // 1.5 EV at the corner
    write_file(dir / "vign_params.dat", params_text(curves));
    // One curve darkens all three colours, since the options carry a single vignetting polynomial
    // for the whole image.
    write_flat_field(dir / "flat.tif", curves[3]);
    // Shows that the input really is dark at the corners, about 1.51 EV, so a fulla run that
    // changed nothing could not pass below.
    ASSERT_GT(flatness(dir / "flat.tif"), 1.4);

    RunResult options = vignexport_test::vignexport({"hugin"}, dir.path);
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.out.rfind("--linear --dont-rescale --vignetting=1:", 0), 0u) << options.out;
    std::vector<std::string> args;
    std::istringstream words(options.out);
    // No shell splits the printed line, so each word becomes an argument of its own here.
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back("--output=corrected.tif");
    args.push_back("flat.tif");
    test_support::RunOptions in_dir;
    in_dir.cwd = dir.path;
    RunResult fulla = test_support::run("/usr/bin/fulla", args, in_dir);
    ASSERT_EQ(fulla.status, 0) << fulla.out << fulla.err;
    // Within 0.01 EV every sample lies between 19862 and 20139. The comparison is with the
    // absolute level, so a change in overall brightness would fail as well.
    EXPECT_LT(flatness(dir / "corrected.tif"), 0.01);
}

}  // namespace
