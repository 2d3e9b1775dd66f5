// Writes examples/flatfield.dng: a 480 x 320 RGGB raw flat field of a
// 50 mm lens, 12 bits with black at 256, with noise, a dust speck, a
// clipped patch and hot pixels.  Usage: make_example_flat_field FILE
#include "flatrings/flat_fields.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_example_flat_field FILE\n", stderr);
        return 1;
    }
    dng_writer::DngImage image;
    image.width = 480;
    image.height = 320;
    image.model = "Flat 1";
    try {
        flat_fields::write_flat_dng(argv[1], image, 2400);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
