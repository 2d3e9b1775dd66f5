/*
 * Renders flat-field frames of a synthetic lens whose fall-off is known exactly. true_v() is the
 * model; write_frame() evaluates it at each pixel the DNG writer asks for, along with colour
 * level, exposure, gradient, noise and black level, and write_example_set() calls write_frame()
 * for a small fixed set. Tests hold measured profiles against true_v() too, so a change to the
 * model moves both sides together.
 */
#include "vignprofile/lens_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace lens_sets {
namespace {

// Each colour's share of the fall-off (the lens darkens blue the most), and
// its level against green.
constexpr double colour_share[3] = {0.92, 1.0, 1.1};
constexpr double colour_level[3] = {0.55, 1.0, 0.42};

// The half-diagonal of full frame, in millimetres.
constexpr double half_diagonal_mm = 21.63;

}  // namespace

// Both laws are summed as natural logarithms, so a colour's share scales the whole fall-off in
// stops. At 24 mm, f/2.8, crop 1 and r = 1, t is 0.90, the sum is -1.19 - 0.43 = -1.62, and
// green's V is 0.20.
double true_v(unsigned c, double r, double focal, double aperture, double crop) {
    const double t = half_diagonal_mm / crop / focal * r;
    const double natural = -2 * std::log1p(t * t);
    const double optical = -1.2 / aperture * r * r * r * r;
    return std::exp(colour_share[c] * (natural + optical));
}

void write_frame(const std::filesystem::path& file, const Frame& f) {
    const dng_writer::DngImage& image = f.image;
    std::mt19937 engine(f.seed);
    std::normal_distribution<double> normal(0, 1);
    const double cx = image.width / 2.0, cy = image.height / 2.0, half = std::hypot(image.width, image.height) / 2;
    const double black = image.black.at(0);
    dng_writer::write_dng(file, image, [&](std::uint32_t row, std::uint32_t col) -> std::uint16_t {
        // The pattern repeats over the frame, stored row by row; its values index colour_level and
        // colour_share, so they must be 0, 1 or 2.
        const unsigned c = image.cfa[(row % image.cfa_rows) * image.cfa_cols + col % image.cfa_cols];
        const double r = std::hypot(col + 0.5 - cx, row + 0.5 - cy) / half;
        const double gradient = std::exp2(f.gradient_ev * (col + 0.5 - cx) / half);
        double level = gradient * f.exposure * f.green_centre * (f.white ? 1 : colour_level[c]) *
                       true_v(c, r, image.focal_length_mm, f.falloff_aperture > 0 ? f.falloff_aperture : image.f_number,
                              f.crop);
        // Shot noise, and a read noise of 2.5 counts.
        if (f.noise) level += normal(engine) * std::sqrt(level + 6.25);
        // Black is added after the noise, so the noise depends on the light alone. The clamp
        // precedes the cast, which is undefined for a value outside 16 bits.
        return static_cast<std::uint16_t>(std::clamp(std::round(level + black), 0.0, static_cast<double>(image.white)));
    });
}

void write_example_set(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    unsigned seed = 1;
    for (double focal : {24.0, 70.0})
        for (double aperture : {2.8, 8.0}) {
            Frame f;
            f.image.width = 240;
            f.image.height = 160;
            f.image.make = "Example";
            f.image.model = "Camera 1";
            f.image.unique_camera_model = "Example Camera 1";
            f.image.lens_model = "Example Zoom 24-70mm";
            f.image.focal_length_mm = focal;
            f.image.f_number = aperture;
            // The 35 mm equivalent that gives the crop factor.
            f.image.focal_length_35mm = static_cast<std::uint16_t>(std::lround(focal * 1.5));
            f.crop = 1.5;
            f.seed = seed++;
            char name[64];
            std::snprintf(name, sizeof name, "zoom-%gmm-f%g.dng", focal, aperture);
            write_frame(folder / name, f);
            if (focal == 24 && aperture == 2.8) {
                // The same setting once more: just the seed and the exposure differ.
                f.seed = seed++;
                f.exposure = 1.08;
                write_frame(folder / "zoom-24mm-f2.8-again.dng", f);
            }
        }
}

}  // namespace lens_sets
