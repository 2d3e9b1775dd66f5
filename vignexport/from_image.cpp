#include "vignexport/from_image.h"

#include "common/report.h"

#include "raw_metadata/raw_metadata.h"

#include <algorithm>

void take_from_image(Run& run) {
    raw_metadata::RawMetadata metadata;
    std::string error;
    if (!raw_metadata::read_raw_metadata(run.from, metadata, error)) fail("--from: %s", error.c_str());
    // lensfun names a lens by its maker and model; LibRaw knows the lens's
    // model and the camera's maker, which for most lenses is the lens's too.
    // A camera with a fixed lens names no lens: its model stands for both.
    if (run.maker.empty()) run.maker = metadata.maker;
    if (run.model.empty()) run.model = !metadata.lens.empty() ? metadata.lens : metadata.model;
    if (run.focal == 0) run.focal = metadata.focal_length_mm;
    if (run.aperture == 0) run.aperture = metadata.f_number;
    if (run.size.width == 0 && metadata.width >= 2 && metadata.height >= 2) {
        run.size.width = metadata.width;
        run.size.height = metadata.height;
    }
    if (!run.aspect_given && metadata.width > 0 && metadata.height > 0) {
        const unsigned long_side = std::max(metadata.width, metadata.height);
        const unsigned short_side = std::min(metadata.width, metadata.height);
        run.aspect = static_cast<double>(long_side) / short_side;
        if (!(run.aspect <= aspect_max))
            fail("--from: %s is %u x %u pixels, a frame beyond %g:1: give its --aspect", run.from.c_str(),
                 metadata.width, metadata.height, aspect_max);
    }
}
