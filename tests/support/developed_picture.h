// A raw converter's output as the consumer tests read it: a 16-bit RGB
// TIFF in linear light, and its flatness measured in stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace developed_picture {

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<double> rgb;   // row by row, red, green, blue per pixel, 0..1
    std::string icc_profile;   // the ICC profile the file carries, empty when none
};

// Reads a 16-bit RGB TIFF of interleaved samples.  A file that cannot be
// read, or of another layout, fails the test and gives an empty picture.
Picture read_tiff(const std::filesystem::path& file);

// The largest |log₂| of `channel` (0, 1, 2; 3 for the luminance, Rec. 709's
// weights of the linear output) against the picture's centre, over blocks
// of 10 × 10 pixels whose centres lie within `r_max` of the corner radius:
// the block means leave out the demosaicing's pixel-to-pixel ripple and
// keep every fall-off of more than a few pixels.
double unevenness(const Picture& picture, int channel, double r_max);

}  // namespace developed_picture
