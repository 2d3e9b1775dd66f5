/*
 * Builds the XML text in one pass over a sorted list of entries. Sorting puts the entries of one
 * lens side by side, and the rest relies on that: duplicates are found by comparing neighbours,
 * and a <lens> element opens and closes where the key differs from the entry before or after. The
 * camera elements are gathered from the same sorted list and written ahead of the lenses.
 */
#include "vignexport/lensfun_xml.h"

#include "common/report.h"
#include "vignexport/pa_model.h"

#include <algorithm>
#include <tuple>

// Works character by character on the input, so the & of an entity just added is not escaped
// again: "A&B<" becomes "A&amp;B&lt;". Bytes of multi-byte UTF-8 characters pass through
// unchanged.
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

// The keys are tuples of references into the entry, so they copy no strings but must not outlive
// it. The order of the fields is the sort order.
auto lens_key(const VignettingEntry& e) { return std::tie(e.maker, e.model, e.mount, e.crop, e.aspect); }
auto calibration_key(const VignettingEntry& e) { return std::tie(e.focal, e.aperture, e.distance); }
std::string number(double v) { return format("%.6g", v); }

auto camera_key(const VignettingEntry& e) { return std::tie(e.camera_maker, e.camera_model, e.mount, e.crop); }

// The mount a <camera> and its lenses share; lensfun's Generic when the
// lens names none.
std::string mount_of(const VignettingEntry& e) { return e.mount.empty() ? "Generic" : e.mount; }

// Keeps the first entry seen for a camera key, so cameras come out in the order of the entries
// passed in. The pointers stay valid because the vector is not changed here.
std::string cameras(const std::vector<VignettingEntry>& entries) {
    std::vector<const VignettingEntry*> known;
    for (const VignettingEntry& e : entries) {
        // A camera needs both names; with one missing the entry adds no <camera>.
        if (e.camera_maker.empty() || e.camera_model.empty()) continue;
        bool seen = false;
        for (const VignettingEntry* k : known) seen = seen || camera_key(*k) == camera_key(e);
        if (!seen) known.push_back(&e);
    }
    std::string out;
    for (const VignettingEntry* e : known) {
        out += "\n    <camera>\n";
        out += "        <maker>" + xml_escape(e->camera_maker) + "</maker>\n";
        out += "        <model>" + xml_escape(e->camera_model) + "</model>\n";
        out += "        <mount>" + xml_escape(mount_of(*e)) + "</mount>\n";
        out += "        <cropfactor>" + number(e->crop) + "</cropfactor>\n";
        out += "    </camera>\n";
    }
    return out;
}

}  // namespace

std::string lensfun_document(std::vector<VignettingEntry> entries) {
    // The lens key comes first, so a lens's settings stay together and equal settings become
    // neighbours. The vector is a copy, so the caller's order is untouched.
    std::stable_sort(entries.begin(), entries.end(), [](const VignettingEntry& a, const VignettingEntry& b) {
        return std::tuple_cat(lens_key(a), calibration_key(a)) < std::tuple_cat(lens_key(b), calibration_key(b));
    });
    // Starts at 1 to compare with the entry before; a list of none or one has nothing to compare.
    // Equality is exact, so focal lengths 50 and 50.1 are two settings.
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
    out += cameras(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const VignettingEntry& e = entries[i];
        // Testing i == 0 first keeps entries[i - 1] from reading before the start.
        if (i == 0 || lens_key(entries[i - 1]) != lens_key(e)) {
            std::size_t last = i;
            double shortest = e.focal, longest = e.focal;
            std::vector<std::string> curves;
            // Looks ahead over the whole lens, since its focal range and curve notes must be
            // written before its first calibration line. Entries at 24, 24 and 70 mm give shortest
            // 24 and longest 70; a note they share is kept once.
            for (; last < entries.size() && lens_key(entries[last]) == lens_key(e); ++last) {
                shortest = std::min(shortest, entries[last].focal);
                longest = std::max(longest, entries[last].focal);
                if (std::find(curves.begin(), curves.end(), entries[last].curve) == curves.end())
                    curves.push_back(entries[last].curve);
            }
            out += "\n    <lens>\n";
            out += "        <maker>" + xml_escape(e.maker) + "</maker>\n";
            out += "        <model>" + xml_escape(e.model) + "</model>\n";
            if (!e.mount.empty()) out += "        <mount>" + xml_escape(e.mount) + "</mount>\n";
            // A single focal length is written as value, a range as min and max.
            out += shortest == longest ? "        <focal value=\"" + number(shortest) + "\"/>\n"
                                       : "        <focal min=\"" + number(shortest) + "\" max=\"" + number(longest) + "\"/>\n";
            out += "        <cropfactor>" + number(e.crop) + "</cropfactor>\n";
            out += "        <aspect-ratio>" + number(e.aspect) + "</aspect-ratio>\n";
            // The note goes in unescaped; xml_escape would not help, as it leaves "--" alone,
            // which an XML comment may not contain.
            for (const std::string& curve : curves)
                if (!curve.empty()) out += "        <!-- pa curve of " + curve + " -->\n";
            out += "        <calibration>\n";
        }
        out += "            <vignetting model=\"pa\" focal=\"" + number(e.focal) + "\" aperture=\"" +
               number(e.aperture) + "\" distance=\"" + number(e.distance) + "\" k1=\"" + coefficient_text(e.pa.k[0]) +
               "\" k2=\"" + coefficient_text(e.pa.k[1]) + "\" k3=\"" + coefficient_text(e.pa.k[2]) + "\"/>\n";
        // The size test comes first, so the last entry closes its lens without reading past the
        // end.
        if (i + 1 == entries.size() || lens_key(entries[i + 1]) != lens_key(e)) {
            out += "        </calibration>\n";
            out += "    </lens>\n";
        }
    }
    out += "\n</lensdatabase>\n";
    return out;
}
