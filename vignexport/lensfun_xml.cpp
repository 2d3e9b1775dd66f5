#include "vignexport/lensfun_xml.h"

#include "common/report.h"
#include "vignexport/pa_model.h"

#include <algorithm>
#include <tuple>

std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

auto lens_key(const VignettingEntry& e) { return std::tie(e.maker, e.model, e.mount, e.crop, e.aspect); }
auto calibration_key(const VignettingEntry& e) { return std::tie(e.focal, e.aperture, e.distance); }

std::string number(double v) { return format("%.6g", v); }

}  // namespace

std::string lensfun_document(std::vector<VignettingEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const VignettingEntry& a, const VignettingEntry& b) {
        return std::tuple_cat(lens_key(a), calibration_key(a)) < std::tuple_cat(lens_key(b), calibration_key(b));
    });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const VignettingEntry& a = entries[i - 1];
        const VignettingEntry& b = entries[i];
        if (lens_key(a) == lens_key(b) && calibration_key(a) == calibration_key(b))
            fail("%s and %s both give %s %s at focal length %s mm, f/%s, distance %s m: one entry each, please",
                 a.source.c_str(), b.source.c_str(), a.maker.c_str(), a.model.c_str(), number(a.focal).c_str(),
                 number(a.aperture).c_str(), number(a.distance).c_str());
    }
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Vignetting of the pa model, fitted by vignexport to shadecurve's curves. -->\n"
        "<lensdatabase version=\"1\">\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const VignettingEntry& e = entries[i];
        if (i == 0 || lens_key(entries[i - 1]) != lens_key(e)) {
            out += "\n    <lens>\n";
            out += "        <maker>" + xml_escape(e.maker) + "</maker>\n";
            out += "        <model>" + xml_escape(e.model) + "</model>\n";
            if (!e.mount.empty()) out += "        <mount>" + xml_escape(e.mount) + "</mount>\n";
            out += "        <cropfactor>" + number(e.crop) + "</cropfactor>\n";
            out += "        <aspect-ratio>" + number(e.aspect) + "</aspect-ratio>\n";
            out += "        <calibration>\n";
        }
        out += "            <vignetting model=\"pa\" focal=\"" + number(e.focal) + "\" aperture=\"" +
               number(e.aperture) + "\" distance=\"" + number(e.distance) + "\" k1=\"" + coefficient_text(e.pa.k[0]) +
               "\" k2=\"" + coefficient_text(e.pa.k[1]) + "\" k3=\"" + coefficient_text(e.pa.k[2]) + "\"/>\n";
        if (i + 1 == entries.size() || lens_key(entries[i + 1]) != lens_key(e)) {
            out += "        </calibration>\n";
            out += "    </lens>\n";
        }
    }
    out += "\n</lensdatabase>\n";
    return out;
}
