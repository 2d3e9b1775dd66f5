#include "vignexport/from_image.h"

#include "common/report.h"
#include "common/text.h"

#include "raw_metadata/raw_metadata.h"

#include <algorithm>

namespace {

// A name from the file's metadata.  When it goes into a profile, whose XML
// takes it as it is, it must be printable UTF-8, as --maker and --model
// must be.
std::string taken_name(const Run& run, bool checked, const char* field, const std::string& text,
                       const char* option) {
    if (checked && !is_printable_utf8(text))
        fail("--from: %s: the %s \"%s\" holds a control character or is not UTF-8; give %s", run.from.c_str(),
             field, escaped_for_terminal(text).c_str(), option);
    return text;
}

}  // namespace

void take_from_image(Run& run, bool names_needed) {
    raw_metadata::RawMetadata metadata;
    std::string error;
    if (!raw_metadata::read_raw_metadata(run.from, metadata, error)) fail("--from: %s", error.c_str());
    // lensfun names a lens by its maker and model; LibRaw knows the lens's
    // model and the camera's maker, which for most lenses is the lens's too.
    // A camera with a fixed lens names no lens: its model stands for both.
    if (run.maker.empty()) run.maker = taken_name(run, names_needed, "camera maker", metadata.maker, "--maker");
    if (run.model.empty())
        run.model = !metadata.lens.empty() ? taken_name(run, names_needed, "lens model", metadata.lens, "--model")
                                           : taken_name(run, names_needed, "camera model", metadata.model, "--model");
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
