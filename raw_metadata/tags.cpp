#include "raw_metadata/tags.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace raw_metadata {
namespace {

// The lens database's distance for infinity focus.
constexpr double infinity_m = 1000;

const Exiv2::Exifdatum* find(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

// EXIF's SubjectDistance in metres, an unsigned rational: 0 is "unknown",
// 0xFFFFFFFF/1 infinity (which the lens database's 1000 m stands for), and
// so is a nonzero count over 0, which some writers give it.
double subject_distance(const Exiv2::ExifData& exif) {
    const Exiv2::Exifdatum* d = find(exif, "Exif.Photo.SubjectDistance");
    if (d == nullptr) return 0;
    const Exiv2::Rational r = d->toRational(0);
    if (r.second == 0) return r.first != 0 ? infinity_m : 0;
    const double v = static_cast<double>(d->toFloat(0));
    return std::isfinite(v) && v > 0 ? std::min(v, infinity_m) : 0;
}

// A maker's focus distance as exiv2 interprets it ("1.78 m", "Infinite"):
// each maker encodes it in a way of its own, which exiv2 knows.
double printed_distance(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (d == nullptr) return 0;
    const std::string text = d->print(&exif);
    if (text == "Infinite" || text == "inf" || text == "Infinity") return infinity_m;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || std::string(end) != " m" || !std::isfinite(v) || !(v > 0)) return 0;
    return std::min(v, infinity_m);
}

double focus_distance(const Exiv2::ExifData& exif) {
    if (double d = subject_distance(exif); d > 0) return d;
    for (const char* key : {"Exif.NikonLd3.FocusDistance", "Exif.NikonLd2.FocusDistance", "Exif.OlympusFi.FocusDistance"})
        if (double d = printed_distance(exif, key); d > 0) return d;
    // Canon records the nearest and farthest distance in focus.
    const double upper = printed_distance(exif, "Exif.CanonFi.FocusDistanceUpper");
    const double lower = printed_distance(exif, "Exif.CanonFi.FocusDistanceLower");
    if (upper > 0 && lower > 0) return upper >= infinity_m ? infinity_m : std::sqrt(upper * lower);
    return upper > 0 ? upper : lower;
}

// A DNG keeps its raw image in IFD0 or in a sub-IFD (exiv2's groups Image,
// SubImage1, ...): the one of NewSubfileType 0 (the main image) whose
// photometric interpretation is a colour filter array (32803) or linear
// raw (34892).
std::string raw_group(const Exiv2::ExifData& exif) {
    for (const std::string group : {"Image", "SubImage1", "SubImage2", "SubImage3", "SubImage4"}) {
        const Exiv2::Exifdatum* type = find(exif, ("Exif." + group + ".NewSubfileType").c_str());
        const Exiv2::Exifdatum* photometric = find(exif, ("Exif." + group + ".PhotometricInterpretation").c_str());
        if (photometric == nullptr || (type != nullptr && type->toLong(0) != 0)) continue;
        const long p = photometric->toLong(0);
        if (p == 32803 || p == 34892) return group;
    }
    return "";
}

void dng_areas(const Exiv2::ExifData& exif, Tags& tags) {
    const std::string group = raw_group(exif);
    if (group.empty()) return;
    const Exiv2::Exifdatum* area = find(exif, ("Exif." + group + ".ActiveArea").c_str());
    if (area != nullptr && area->count() == 4) {
        // top, left, bottom, right
        const double t = static_cast<double>(area->toFloat(0)), l = static_cast<double>(area->toFloat(1)),
                     b = static_cast<double>(area->toFloat(2)), r = static_cast<double>(area->toFloat(3));
        if (t >= 0 && l >= 0 && b > t && r > l) tags.active_area = Area{l, t, r - l, b - t};
    }
    const Exiv2::Exifdatum* origin = find(exif, ("Exif." + group + ".DefaultCropOrigin").c_str());
    const Exiv2::Exifdatum* size = find(exif, ("Exif." + group + ".DefaultCropSize").c_str());
    if (origin != nullptr && size != nullptr && origin->count() == 2 && size->count() == 2) {
        // SHORT, LONG or RATIONAL: toFloat reads each.
        const Area crop{static_cast<double>(origin->toFloat(0)), static_cast<double>(origin->toFloat(1)),
                        static_cast<double>(size->toFloat(0)), static_cast<double>(size->toFloat(1))};
        if (std::isfinite(crop.left) && std::isfinite(crop.top) && std::isfinite(crop.width) && std::isfinite(crop.height))
            tags.default_crop = crop;
    }
}

}  // namespace

Tags read_tags(const std::string& path) {
    Tags tags;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    try {
        auto image = Exiv2::ImageFactory::open(path, false);
        if (image.get() == nullptr) return tags;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        tags.focus_distance_m = focus_distance(exif);
        dng_areas(exif, tags);
    } catch (const std::exception&) {
        // A file exiv2 cannot parse tells nothing more than LibRaw did.
        return Tags{};
    }
    return tags;
}

}  // namespace raw_metadata
