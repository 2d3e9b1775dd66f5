/*
 * Reads a converter's TIFF through libtiff into doubles, and reduces such a picture to one figure:
 * how far its brightness strays from its centre. read_tiff() reports a failure to gtest without
 * stopping the test, so a caller can still be running with an empty Picture. unevenness() relies
 * on the Picture alone and needs it filled, with at least 20 pixels each way for its four centre
 * blocks.
 */
#include "support/developed_picture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace developed_picture {
namespace {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

Picture read_tiff(const std::filesystem::path& file) {
    Picture p;
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.c_str(), "r"));
    if (!tif) {
        ADD_FAILURE() << "cannot open " << file;
        return p;
    }
    // `bits` and `samples` start at 0, so a tag that leaves them untouched fails the layout check
    // below.
    std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (bits != 16 || samples < 3 || planar != PLANARCONFIG_CONTIG) {
        ADD_FAILURE() << file << ": " << bits << " bits, " << samples << " samples, planar configuration " << planar
                      << "; expected interleaved 16-bit RGB";
        // A fresh Picture, because `p` already holds the width and height by now.
        return Picture{};
    }
    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    // The profile's memory belongs to the TIFF handle, so it is copied before the handle closes.
    // The explicit length keeps the zero bytes inside it.
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) == 1 && icc != nullptr)
        p.icc_profile.assign(static_cast<const char*>(icc), icc_size);
    // Sized for all the samples stored per pixel; those past the third are read but not copied.
    // With four samples, pixel 2 starts at index 8.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(p.width) * samples);
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        if (TIFFReadScanline(tif.get(), row.data(), y) != 1) {
            ADD_FAILURE() << file << ": cannot read row " << y;
            return Picture{};
        }
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + static_cast<std::size_t>(c)] =
                    row[static_cast<std::size_t>(x) * samples + static_cast<std::size_t>(c)] / 65535.0;
    }
    return p;
}

double unevenness(const Picture& p, int channel, double r_max) {
    constexpr std::uint32_t block = 10;
    // Whole blocks only: a width of 605 gives 60 blocks, and the last 5 columns are not measured.
    const std::uint32_t across = p.width / block, down = p.height / block;
    auto mean = [&](std::uint32_t bx, std::uint32_t by) {
        double sum = 0;
        for (std::uint32_t y = by * block; y < (by + 1) * block; ++y)
            for (std::uint32_t x = bx * block; x < (bx + 1) * block; ++x) {
                const double* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
                sum += channel < 3 ? px[channel] : 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
            }
        return sum / (block * block);
    };
    // The four blocks around the centre.
    const std::uint32_t cx = across / 2, cy = down / 2;
    const double centre = (mean(cx - 1, cy - 1) + mean(cx, cy - 1) + mean(cx - 1, cy) + mean(cx, cy)) / 4;
    const double corner = std::hypot(p.width / 2.0, p.height / 2.0);
    double worst = 0;
    for (std::uint32_t by = 0; by < down; ++by)
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            // The block centre's distance from the picture's centre, as a share of the corner's.
            // At 600 x 400 the corner is 360.6 pixels away and the first block 353.6, so r is
            // 0.98.
            const double r = std::hypot((bx + 0.5) * block - p.width / 2.0, (by + 0.5) * block - p.height / 2.0) / corner;
            // Darker and brighter count alike: half the centre's mean and twice it both give 1
            // stop.
            if (r <= r_max) worst = std::max(worst, std::fabs(std::log2(mean(bx, by) / centre)));
        }
    return worst;
}

}  // namespace developed_picture
