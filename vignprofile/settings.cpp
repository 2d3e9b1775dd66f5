#include "vignprofile/settings.h"

#include "common/report.h"
#include "common/text.h"
#include "raw_metadata/raw_metadata.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

namespace {

auto key(const Lens& l) { return std::tie(l.maker, l.model, l.mount, l.crop); }

// Camera raw formats are mostly TIFF underneath; a file LibRaw does not take
// is read as a TIFF of RGB levels when it begins as one.
bool starts_as_tiff(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    const std::size_t got = std::fread(head, 1, 4, f);
    std::fclose(f);
    static const unsigned char forms[4][4] = {
        {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};  // classic and BigTIFF
    for (const auto& form : forms)
        if (got == 4 && std::memcmp(head, form, 4) == 0) return true;
    return false;
}

void ignore_tiff_message(const char*, const char*, va_list) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// The size of a TIFF's first image; false when libtiff cannot open it.
bool tiff_size(const std::string& path, unsigned& width, unsigned& height) {
    TIFFSetErrorHandler(ignore_tiff_message);
    TIFFSetWarningHandler(ignore_tiff_message);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif) return false;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    width = w;
    height = h;
    return w > 0 && h > 0;
}

std::string number(double v) { return format("%g", v); }

// A value of the file's, an option's, or none: false with `reason` set when
// both are there and disagree, or neither and the profile needs one.  The
// file's own value is taken where it has one, unless `option_first` (the
// option is the more precise).
bool settle(double from_file, double from_option, double tolerance, const char* what, const char* unit,
            const char* option, bool needed, double& value, std::string& reason, bool option_first = false) {
    if (from_file > 0 && from_option > 0 && !close(from_file, from_option, tolerance)) {
        reason = format("its metadata gives %s %s%s, but %s gives %s%s", what, number(from_file).c_str(), unit, option,
                        number(from_option).c_str(), unit);
        return false;
    }
    value = from_file > 0 && !(option_first && from_option > 0) ? from_file : from_option;
    if (value == 0 && needed) {
        reason = format("its metadata gives no %s: give %s before it", what, option);
        return false;
    }
    return true;
}

// A name from the file must be text that can go into XML and file names.
bool printable(const std::string& text, const char* what, std::string& reason) {
    if (is_printable_utf8(text)) return true;
    reason = format("its metadata gives a %s that is not printable text ('%s')", what,
                    escaped_for_terminal(text).c_str());
    return false;
}

}  // namespace

bool operator==(const Lens& a, const Lens& b) { return key(a) == key(b); }
bool operator<(const Lens& a, const Lens& b) { return key(a) < key(b); }

bool close(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance * std::min(a, b); }

bool read_shot(const Image& image, Shot& shot, std::string& reason) {
    raw_metadata::RawMetadata m;
    std::string error;
    shot.raw = raw_metadata::read_raw_metadata(image.absolute, m, error);
    if (shot.raw) {
        shot.width = m.width;
        shot.height = m.height;
        shot.frame_width = m.frame.width;
        shot.frame_height = m.frame.height;
        std::copy(m.luminance, m.luminance + 3, shot.luminance);
        shot.luminance_known = m.luminance_known;
    } else if (!starts_as_tiff(image.absolute)) {
        // open_raw() names the file and the reason; the report names the file.
        const std::string named = "cannot read " + image.absolute + ": ";
        reason = error.rfind(named, 0) == 0 ? error.substr(named.size()) : error;
        if (reason == "not a camera raw file that LibRaw can read") reason += ", nor a TIFF";
        return false;
    } else if (!tiff_size(image.absolute, shot.width, shot.height)) {
        reason = "a TIFF that libtiff cannot read";
        return false;
    } else {
        shot.frame_width = shot.width;
        shot.frame_height = shot.height;
    }
    const Given& g = image.given;
    if (!printable(m.lens, "lens name", reason) || !printable(m.maker, "camera maker", reason) ||
        !printable(m.model, "camera model", reason))
        return false;

    // lensfun names a lens by its maker and model.  LibRaw knows the lens's
    // model and the camera's maker, which for most lenses is the lens's too.
    // A file that names no lens is of a camera with a fixed lens, whose
    // model stands for both (as vignexport --from takes them), unless
    // --lens names a lens without contacts that the camera could not know.
    if (!m.lens.empty() && !g.lens.empty() && m.lens != g.lens) {
        reason = format("its metadata names the lens '%s', but --lens gives '%s'", m.lens.c_str(), g.lens.c_str());
        return false;
    }
    shot.lens.model = !m.lens.empty() ? m.lens : !g.lens.empty() ? g.lens : m.model;
    if (shot.lens.model.empty()) {
        reason = "its metadata names no lens: give --lens before it";
        return false;
    }
    shot.lens.maker = !g.maker.empty() ? g.maker : m.maker;
    if (shot.lens.maker.empty()) {
        reason = "its metadata names no maker: give --maker before it";
        return false;
    }
    shot.lens.mount = g.mount;
    if (!settle(m.focal_length_mm, g.focal, focal_tolerance, "focal length", " mm", "--focal", true, shot.focal,
                reason) ||
        !settle(m.f_number, g.aperture, aperture_tolerance, "f-number", "", "--aperture", true, shot.aperture,
                reason) ||
        !settle(m.focus_distance_m, g.distance, distance_tolerance, "focus distance", " m", "--distance", false,
                shot.distance, reason) ||
        !settle(m.crop_factor, g.crop, crop_tolerance, "crop factor", "", "--crop", true, shot.lens.crop, reason,
                true))
        return false;
    return true;
}

std::vector<Setting> group_settings(const std::vector<Image>& images, std::vector<Refusal>& refused) {
    std::vector<Setting> settings;
    for (std::size_t i = 0; i < images.size(); ++i) {
        Shot shot;
        std::string reason;
        if (!read_shot(images[i], shot, reason)) {
            refused.push_back(Refusal{images[i].path, reason});
            continue;
        }
        auto as_profiled = [](double d) { return d > 0 ? std::min(d, infinity_distance) : infinity_distance; };
        auto same = [&](const Setting& s) {
            return s.lens == shot.lens && close(s.focal, shot.focal, focal_tolerance) &&
                   close(s.aperture, shot.aperture, aperture_tolerance) &&
                   close(as_profiled(s.distance), as_profiled(shot.distance), distance_tolerance);
        };
        auto found = std::find_if(settings.begin(), settings.end(), same);
        if (found == settings.end()) {
            settings.push_back(Setting{shot.lens, shot.focal, shot.aperture, shot.distance, {}, {}});
            found = settings.end() - 1;
        }
        found->images.push_back(i);
        found->shots.push_back(shot);
    }
    std::stable_sort(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) {
        return std::tie(a.lens, a.focal, a.aperture, a.distance) < std::tie(b.lens, b.focal, b.aperture, b.distance);
    });
    return settings;
}
