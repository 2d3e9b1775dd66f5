// Synthetic flat fields with a known fall-off per colour channel: a cos^4
// law times a gentle polynomial in r^2 of each channel's own, as a real
// lens's channels differ, with shot and read noise and the faults a real
// frame has (a dust speck, a clipped patch, hot pixels).
#pragma once

#include "support/dng_writer.h"

#include <filesystem>
#include <string>

namespace flat_fields {

// The level above black of channel c (0 red, 1 green, 2 blue) at r, in
// counts, for a frame whose centre green is `green_centre`.
double true_level(unsigned c, double r, double green_centre);

// What goes into a frame besides the fall-off.
struct Faults {
    bool noise = true;
    bool dust = true;       // a disc 8 pixels across, 35% darker, at r = 0.3
    bool clipped_patch = true;  // a 24 x 24 patch at saturation, at r = 0.45
    bool hot_pixels = true;     // 20 sites at saturation, 20 at three times their level
    unsigned seed = 1;
};

// r of pixel (row, col) of a width x height frame about its middle, as
// flatrings measures it.
double pixel_r(unsigned width, unsigned height, unsigned row, unsigned col);

// How the light falls and the lens sits, besides the fall-off.
struct Scene {
    double gradient_ev = 0;       // a light gradient across the target, EV per half diagonal,
    double gradient_toward = 0;   // rising towards this direction: degrees from the right, counter-clockwise as seen
    double centre_dx = 0;         // the lens's optical centre off the frame's middle, in pixels to the right
    double centre_dy = 0;         // and down
    double spot_gain = 1;         // a disc of light this many times brighter,
    double spot_x = 0, spot_y = 0, spot_radius = 0;  // about this point (pixels from the top-left corner)
};

// The level of channel c at pixel (row, col) of a width x height frame in
// `scene`: the fall-off about the optical centre, times the gradient and
// the spot.
double scene_level(unsigned c, unsigned width, unsigned height, unsigned row, unsigned col, double green_centre,
                   const Scene& scene);

// A Bayer (or other) DNG of `image` with the fall-off in `scene`, black
// image.black[0] and the faults.  Throws std::runtime_error when it cannot
// be written.
void write_flat_dng(const std::filesystem::path& file, const dng_writer::DngImage& image, double green_centre,
                    const Faults& faults = {}, const Scene& scene = {});

// A linear RGB TIFF of the same fall-off (levels from 0, 16-bit integer
// clipped at 65535, or 32-bit float with white at 1 and the levels divided
// by 65535), with the faults.
void write_flat_tiff(const std::filesystem::path& file, unsigned width, unsigned height, double green_centre,
                     bool floating, const Faults& faults = {});

// A TIFF of another kind, for the refusals: `bits` per sample, `samples`
// per pixel, `photometric` as libtiff numbers it, every sample at `value`;
// only the first `rows` rows are written (a header that claims more).
void write_plain_tiff(const std::filesystem::path& file, unsigned width, unsigned height, unsigned bits,
                      unsigned samples, unsigned photometric, unsigned value, unsigned rows = ~0u);

}  // namespace flat_fields
