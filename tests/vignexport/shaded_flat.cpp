/*
 * Builds the synthetic flat field and attaches opcode lists to it. image sets up the description,
 * which a test may adjust before write computes the pixel values from it and the curves; attach
 * then changes a file already written.
 */
#include "shaded_flat.h"

#include "fixtures.h"
#include "support/darktable.h"

#include <cmath>

namespace shaded_flat {

const std::vector<std::vector<double>> curves = {{8.0, 0, -0.45, 0, -0.1},
                                                 {8.1, 0, -0.6, 0, -0.15},
                                                 {7.9, 0, -0.8, 0, -0.24},
                                                 {8.0, 0, -0.62, 0, -0.16}};

const std::vector<std::uint8_t> rggb = {0, 1, 1, 2}, bggr = {2, 1, 1, 0};

dng_writer::DngImage image(const std::vector<std::uint8_t>& cfa) {
    dng_writer::DngImage image;
    image.width = width;
    image.height = height;
    image.cfa = cfa;
    image.color_matrix = darktable::mixing_camera_matrix();
    return image;
}

void write(const std::filesystem::path& file, const dng_writer::DngImage& image) {
    const double black = 256, level = 1500;
    dng_writer::write_dng(file, image, [&](std::uint32_t row, std::uint32_t col) {
        // Row 3, column 4 gives index 2, green in rggb.
        const int colour = image.cfa[(row % 2) * 2 + col % 2];
        const double t = vignexport_test::pixel_radius(row, col, image.width, image.height);
        // Black is added after the fall-off, so shading scales only the signal above it.
        return static_cast<std::uint16_t>(
            std::lround(black + level * std::exp(vignexport_test::log_v(curves[static_cast<std::size_t>(colour)], t))));
    });
}

test_support::RunResult attach(const std::filesystem::path& dir, const std::string& list, const std::string& list_file,
                               const std::string& dng) {
    test_support::RunOptions options;
    options.cwd = dir;
    // exiftool's <= takes the value from a file, and -overwrite_original keeps no backup copy.
    return test_support::run("/usr/bin/exiftool", {"-overwrite_original", "-IFD0:" + list + "#<=" + list_file, dng},
                             options);
}

}  // namespace shaded_flat
