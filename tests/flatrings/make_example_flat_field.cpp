// Writes examples/flatfield.dng: a 480 x 320 RGGB raw flat field of a
// 50 mm lens, 12 bits with black at 256, with noise, a dust speck, a
// clipped patch and hot pixels.  Usage: make_example_flat_field FILE
#include "flatrings/flat_fields.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char usage[] =
    "Usage: make_example_flat_field FILE\n"
    "Writes FILE as the example raw flat field of examples/flatfield.dng: a\n"
    "480 x 320 RGGB DNG of a 50 mm lens, 12 bits with black at 256, with noise,\n"
    "a dust speck, a clipped patch and hot pixels.  A FILE that begins with '-'\n"
    "is written when given after '--'.\n";

}  // namespace

int main(int argc, char** argv) {
    // One file name; an option other than --help is a slip, never the
    // name of the file to write.
    const char* file = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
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
