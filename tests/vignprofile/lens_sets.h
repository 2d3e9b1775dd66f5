// Flat fields of a synthetic zoom whose fall-off depends on the focal
// length and the f-number, each colour its own, as raw DNGs: the natural
// cos⁴ law of the field angle, which shortens with the focal length, times
// an optical vignetting that grows as the aperture opens.
#pragma once

#include "support/dng_writer.h"

#include <filesystem>

namespace lens_sets {

// The relative illumination V (1 at the centre) of colour c (0 red, 1
// green, 2 blue) at r (1 at the corner) for focal length `focal` (mm) and
// f-number `aperture`, on a camera of crop factor `crop`.
double true_v(unsigned c, double r, double focal, double aperture, double crop = 1);

struct Frame {
    dng_writer::DngImage image;  // its focal length and f-number set the fall-off
    double crop = 1;             // and the camera's crop factor
    double falloff_aperture = 0; // else: the fall-off of this f-number (a frame that is not what it says)
    double gradient_ev = 0;      // a light gradient across the target, EV per half diagonal, brighter
                                 // towards the right of the stored image
    double green_centre = 2000;  // green's level above black at the centre, in counts
    double exposure = 1;         // every level times this
    bool white = false;          // every colour at green's level (a white field as the camera balances it)
    bool noise = true;           // shot and read noise
    unsigned seed = 1;
};

// Writes `frame` as a DNG.  Throws std::runtime_error when it cannot.
void write_frame(const std::filesystem::path& file, const Frame& frame);

// Writes the example set of examples/flats into `folder`: a zoom on a
// camera of crop factor 1.5 at 24 and 70 mm by f/2.8 and f/8, 240 x 160
// DNGs (small, so that the repository carries them), and a second frame
// at 24 mm f/2.8, shot a little brighter.  Throws as write_frame() does.
void write_example_set(const std::filesystem::path& folder);

}  // namespace lens_sets
