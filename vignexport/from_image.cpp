#include "vignexport/from_image.h"

#include "common/report.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>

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

// A converter centres its correction on the frame; the lens's axis is
// taken to be the centre of the measured area.  Off by more than this
// share of the half-diagonal, the two disagree visibly.
constexpr double off_centre_limit = 0.01;

}  // namespace

raw_metadata::RawMetadata read_from(const Run& run) {
    raw_metadata::RawMetadata metadata;
    std::string error;
    if (!raw_metadata::read_raw_metadata(run.from, metadata, error)) fail("--from: %s", error.c_str());
    return metadata;
}

void take_from_image(Run& run, bool names_needed, const raw_metadata::RawMetadata& metadata) {
    // lensfun names a lens by its maker and model; LibRaw knows the lens's
    // model and the camera's maker, which for most lenses is the lens's too.
    // A camera with a fixed lens names no lens: its model stands for both.
    if (run.maker.empty()) run.maker = taken_name(run, names_needed, "camera maker", metadata.maker, "--maker");
    if (run.model.empty())
        run.model = !metadata.lens.empty() ? taken_name(run, names_needed, "lens model", metadata.lens, "--model")
                                           : taken_name(run, names_needed, "camera model", metadata.model, "--model");
    if (run.focal == 0) run.focal = metadata.focal_length_mm;
    if (run.aperture == 0) run.aperture = metadata.f_number;
    if (!run.distance_given && metadata.focus_distance_m > 0) run.distance = metadata.focus_distance_m;
    if (run.size.width == 0 && metadata.active_width >= 2 && metadata.active_height >= 2) {
        run.size.width = metadata.active_width;
        run.size.height = metadata.active_height;
    }
}

Picture picture_of(const Run& run, const raw_metadata::RawMetadata* m) {
    Picture p;
    p.aspect = run.aspect;
    p.active = run.size;
    if (p.active.width == 0 && m != nullptr && m->active_width >= 2 && m->active_height >= 2)
        p.active = ImageSize{m->active_width, m->active_height};
    const double aw = p.active.width, ah = p.active.height;
    if (run.frame.width != 0) {
        if (p.active.width == 0)
            fail_usage("%s: --frame %ux%u needs the measured area it lies in: --size WxH or --from IMAGE",
                       run.where.c_str(), run.frame.width, run.frame.height);
        if (run.frame.width > p.active.width || run.frame.height > p.active.height)
            fail_usage("%s: --frame %ux%u does not fit inside the measured area, %ux%u", run.where.c_str(),
                       run.frame.width, run.frame.height, p.active.width, p.active.height);
        p.frame_scale = std::hypot(double(run.frame.width), double(run.frame.height)) / std::hypot(aw, ah);
        p.frame = format("the --frame %ux%u in the measured %ux%u", run.frame.width, run.frame.height,
                         p.active.width, p.active.height);
    } else if (m != nullptr && m->frame_is_crop && p.active.width == m->active_width &&
               p.active.height == m->active_height) {
        const raw_metadata::Area& f = m->frame;
        p.frame_scale = std::hypot(f.width, f.height) / std::hypot(aw, ah);
        p.frame = format("the DefaultCrop %gx%g at %g, %g of %s's active area %ux%u", f.width, f.height, f.left,
                         f.top, run.from.c_str(), p.active.width, p.active.height);
        const double off = std::hypot(f.left + f.width / 2 - aw / 2, f.top + f.height / 2 - ah / 2);
        if (off > off_centre_limit * std::hypot(aw, ah) / 2)
            warn("--from: %s: its DefaultCrop is centred %.1f pixels off the centre of its active area: the "
                 "converters centre their correction on the crop, the lens's axis is taken at the centre of the "
                 "measured area", run.from.c_str(), off);
    }
    if (m == nullptr) return p;
    // The aspect ratio of the frame the converters show.
    const double w = m->frame.width, h = m->frame.height;
    if (!run.aspect_given && w > 0 && h > 0) {
        p.aspect = std::max(w, h) / std::min(w, h);
        if (!(p.aspect <= aspect_max))
            fail("--from: %s %s %g x %g pixels, a frame beyond %g:1: give its --aspect", run.from.c_str(),
                 m->frame_is_crop ? "has a DefaultCrop of" : "is", w, h, aspect_max);
    }
    p.cfa = m->cfa;
    p.cfa_kind = m->cfa_kind;
    if (m->luminance_known) {
        std::copy(m->luminance, m->luminance + 3, p.luminance);
        p.luminance_source = "from the colour matrix of " + run.from;
        p.luminance_from_camera = true;
    }
    p.focal = m->focal_length_mm;
    p.f_number = m->f_number;
    p.distance = m->focus_distance_m;
    p.camera_maker = m->maker;
    p.camera_model = m->model;
    return p;
}
