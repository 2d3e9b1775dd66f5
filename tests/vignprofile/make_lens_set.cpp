// make_lens_set FOLDER: a zoom at 24, 35 and 50 mm by f/2.8, f/4 and f/8,
// and a second frame at 35 mm f/4, as 600 x 400 DNGs.
#include "vignprofile/lens_sets.h"

#include <cstdio>
#include <exception>
#include <string>

// Returns 1 for a wrong argument count or a frame that cannot be written, and 0 otherwise. FOLDER
// must exist already, since nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_lens_set FOLDER\n", stderr);
        return 1;
    }
    try {
        unsigned seed = 1;
        for (double focal : {24.0, 35.0, 50.0})
            for (double aperture : {2.8, 4.0, 8.0}) {
                lens_sets::Frame f;
                f.image.lens_model = "Test Zoom 24-50mm";
                f.image.focal_length_mm = focal;
                f.image.f_number = aperture;
                // Seeds run from 1 to 10 in writing order, so each frame has its own noise; the
                // repeated frame takes 6, between 35 mm f/4 and f/8.
                f.seed = seed++;
                char name[64];
                // The name starts with the slash that joins it to FOLDER; %g prints 8 rather than
                // 8.000000.
                std::snprintf(name, sizeof name, "/zoom-%g-f%g.dng", focal, aperture);
                lens_sets::write_frame(std::string(argv[1]) + name, f);
                if (focal == 35 && aperture == 4) {
                    f.seed = seed++;
                    f.exposure = 1.1;
                    lens_sets::write_frame(std::string(argv[1]) + "/zoom-35-f4-again.dng", f);
                }
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
