// Writes examples/flatfield.dng: a 480 x 320 RGGB raw flat field of a
// 50 mm lens, 12 bits with black at 256, with noise, a dust speck, a
// clipped patch and hot pixels; or the set of examples/flats, a zoom's flat
// fields at two focal lengths and two f-numbers.
// Usage: make_example_flat_field FILE, make_example_flat_field --set FOLDER
#include "flatrings/flat_fields.h"
#include "vignprofile/lens_sets.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char usage[] =
    "Usage: make_example_flat_field FILE\n"
    "       make_example_flat_field --set FOLDER\n"
    "Writes FILE as the example raw flat field of examples/flatfield.dng: a\n"
    "480 x 320 RGGB DNG of a 50 mm lens, 12 bits with black at 256, with noise,\n"
    "a dust speck, a clipped patch and hot pixels.  A FILE that begins with '-'\n"
    "is written when given after '--'.  With --set, writes the example set of\n"
    "examples/flats into FOLDER: a zoom on a camera of crop factor 1.5 at 24 and\n"
    "70 mm by f/2.8 and f/8, and a second frame at 24 mm f/2.8.\n";

}  // namespace

int main(int argc, char** argv) {
    // One file name; an option other than --help is a slip, never the
    // name of the file to write.
    const char* file = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--set") == 0 && *argv[2] != '\0') {
        try {
            lens_sets::write_example_set(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && argv[1][0] != '-') file = argv[1];
    if (argc == 3 && std::strcmp(argv[1], "--") == 0) file = argv[2];
    if (!file || *file == '\0') {
        std::fputs(usage, stderr);
        return 2;
    }
    dng_writer::DngImage image;
    image.width = 480;
    image.height = 320;
    image.model = "Flat 1";
    try {
        flat_fields::write_flat_dng(file, image, 2400);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
