#include "flatrings/flat_fields.h"

#include <algorithm>

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace flat_fields {
namespace {

// Full-frame corner at 50 mm: tan of the field angle is 21.6/50 at r = 1.
constexpr double corner_tan = 21.6 / 50;
// Each channel's departure from cos^4, a polynomial in r^2, and its level
// against green at the centre.
constexpr double poly[3][2] = {{-0.10, 0.02}, {-0.05, 0.0}, {-0.16, 0.035}};
constexpr double scale[3] = {0.55, 1.0, 0.42};

struct Noise {
    std::mt19937 engine;
    std::normal_distribution<double> normal{0, 1};
    explicit Noise(unsigned seed) : engine(seed) {}
    // Shot noise of a level in counts, and a read noise of 2.5 counts.
    double add(double level) { return level + normal(engine) * std::sqrt(std::max(level, 0.0) + 6.25); }
};

// Where the faults of a width x height frame lie.
struct Layout {
    double cx, cy, half_diagonal;
    double dust_x, dust_y, patch_x, patch_y;
    std::vector<std::pair<unsigned, unsigned>> hot_full, hot_bright;

    Layout(unsigned width, unsigned height, unsigned seed) {
        cx = width / 2.0;
        cy = height / 2.0;
        half_diagonal = std::hypot(width, height) / 2;
        dust_x = cx + 0.3 * half_diagonal * std::cos(0.5);
        dust_y = cy + 0.3 * half_diagonal * std::sin(0.5);
        patch_x = cx - 0.45 * half_diagonal * std::cos(0.3);
        patch_y = cy - 0.45 * half_diagonal * std::sin(0.3);
        std::mt19937 engine(seed + 7);
        for (int i = 0; i < 20; ++i) hot_full.emplace_back(engine() % height, engine() % width);
        for (int i = 0; i < 20; ++i) hot_bright.emplace_back(engine() % height, engine() % width);
    }
    bool in_dust(unsigned row, unsigned col) const { return std::hypot(col + 0.5 - dust_x, row + 0.5 - dust_y) < 4; }
    bool in_patch(unsigned row, unsigned col) const {
        return std::fabs(col + 0.5 - patch_x) < 12 && std::fabs(row + 0.5 - patch_y) < 12;
    }
};

enum class Fault { none, full, bright };

Fault fault_at(const Layout& l, const Faults& f, unsigned row, unsigned col, double& level) {
    if (f.dust && l.in_dust(row, col)) level *= 0.65;
    if (f.clipped_patch && l.in_patch(row, col)) return Fault::full;
    if (f.hot_pixels) {
        for (const auto& h : l.hot_full)
            if (h.first == row && h.second == col) return Fault::full;
        for (const auto& h : l.hot_bright)
            if (h.first == row && h.second == col) level *= 3;
    }
    return Fault::none;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

std::unique_ptr<TIFF, TiffCloser> create_tiff(const std::filesystem::path& file, unsigned width, unsigned height,
                                              unsigned bits, unsigned samples, unsigned photometric, unsigned format) {
    std::unique_ptr<TIFF, TiffCloser> t(TIFFOpen(file.c_str(), "w"));
    if (!t) throw std::runtime_error("cannot create " + file.string());
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t.get(), TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 32);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    return t;
}

}  // namespace

double true_level(unsigned c, double r, double green_centre) {
    double t2 = corner_tan * corner_tan * r * r;
    double cos4 = 1 / ((1 + t2) * (1 + t2));
    double r2 = r * r;
    return green_centre * scale[c] * cos4 * (1 + poly[c][0] * r2 + poly[c][1] * r2 * r2);
}

double pixel_r(unsigned width, unsigned height, unsigned row, unsigned col) {
    return std::hypot(col + 0.5 - width / 2.0, row + 0.5 - height / 2.0) / (std::hypot(width, height) / 2);
}

double scene_level(unsigned c, unsigned width, unsigned height, unsigned row, unsigned col, double green_centre,
                   const Scene& s) {
    const double half_diagonal = std::hypot(width, height) / 2;
    const double x = col + 0.5 - width / 2.0, y = row + 0.5 - height / 2.0;
    const double r = std::hypot(x - s.centre_dx, y - s.centre_dy) / half_diagonal;
    const double toward = s.gradient_toward * 3.14159265358979323846 / 180;
    const double along = (x * std::cos(toward) - y * std::sin(toward)) / half_diagonal;
    double level = true_level(c, r, green_centre) * std::exp2(s.gradient_ev * along);
    if (std::hypot(col + 0.5 - s.spot_x, row + 0.5 - s.spot_y) < s.spot_radius) level *= s.spot_gain;
    return level;
}

void write_flat_dng(const std::filesystem::path& file, const dng_writer::DngImage& image, double green_centre,
                    const Faults& faults, const Scene& scene) {
    const Layout layout(image.width, image.height, faults.seed);
    Noise noise(faults.seed);
    const double black = image.black.at(0);
    dng_writer::write_dng(file, image, [&](std::uint32_t row, std::uint32_t col) -> std::uint16_t {
        unsigned c = image.cfa[(row % image.cfa_rows) * image.cfa_cols + col % image.cfa_cols];
        double level = scene_level(c, image.width, image.height, row, col, green_centre, scene);
        if (fault_at(layout, faults, row, col, level) == Fault::full) return image.white;
        if (faults.noise) level = noise.add(level);
        double count = std::round(level + black);
        return static_cast<std::uint16_t>(std::clamp(count, 0.0, static_cast<double>(image.white)));
    });
}

void write_flat_tiff(const std::filesystem::path& file, unsigned width, unsigned height, double green_centre,
                     bool floating, const Faults& faults) {
    const Layout layout(width, height, faults.seed);
    Noise noise(faults.seed);
    auto t = create_tiff(file, width, height, floating ? 32 : 16, 3, PHOTOMETRIC_RGB,
                         floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    std::vector<std::uint16_t> u16(std::size_t{width} * 3);
    std::vector<float> f32(u16.size());
    for (unsigned row = 0; row < height; ++row) {
        for (unsigned col = 0; col < width; ++col)
            for (unsigned c = 0; c < 3; ++c) {
                double level = true_level(c, pixel_r(width, height, row, col), green_centre);
                bool full = fault_at(layout, faults, row, col, level) == Fault::full;
                if (faults.noise) level = noise.add(level);
                if (full) level = 65535;
                double count = std::clamp(std::round(level), 0.0, 65535.0);
                u16[col * 3 + c] = static_cast<std::uint16_t>(count);
                f32[col * 3 + c] = full ? 1.0f : static_cast<float>(level / 65535);
            }
        void* data = floating ? static_cast<void*>(f32.data()) : static_cast<void*>(u16.data());
        if (TIFFWriteScanline(t.get(), data, row, 0) != 1) throw std::runtime_error("cannot write " + file.string());
    }
}

void write_plain_tiff(const std::filesystem::path& file, unsigned width, unsigned height, unsigned bits,
                      unsigned samples, unsigned photometric, unsigned value, unsigned rows) {
    auto t = create_tiff(file, width, height, bits, samples, photometric, SAMPLEFORMAT_UINT);
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map(std::size_t{1} << bits, 0);
        TIFFSetField(t.get(), TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * samples * bits / 8);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<unsigned char>(bits == 16 ? (i % 2 ? value >> 8 : value & 255) : value);
    for (unsigned row = 0; row < std::min(height, rows); ++row)
        if (TIFFWriteScanline(t.get(), line.data(), row, 0) != 1) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace flat_fields
