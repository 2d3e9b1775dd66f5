#include "vignexport/from_image.h"

#include "common/report.h"

#include "raw_metadata/raw_metadata.h"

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
        double ratio = static_cast<double>(metadata.width) / metadata.height;
        run.aspect = ratio < 1 ? 1 / ratio : ratio;
    }
}
