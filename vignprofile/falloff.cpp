#include "vignprofile/falloff.h"

#include "vignprofile/setting_run.h"

#include "common/report.h"

#include <cmath>

namespace {

// A quoted title for gnuplot's columnheader: its quotes and backslashes
// escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string number(double v) { return format("%g", v); }

}  // namespace

std::string corner_text(const Session& session, const std::vector<SettingResult>& results) {
    std::string out =
        "# The corner fall-off against the f-number: a block for each lens and focal length,\n"
        "# a title line, then f-number, red, green, blue and luminance in EV.\n";
    const Setting* last = nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].in_profile) continue;
        const Setting& s = session.settings[i];
        // A new block at every lens, focal length or distance: the settings
        // are sorted by them, and by f-number within them.
        if (last == nullptr || !(last->lens == s.lens) || last->focal != s.focal || last->distance != s.distance) {
            if (last != nullptr) out += "\n\n";
            std::string title = s.lens.model + ", " + number(s.focal) + " mm";
            if (s.distance > 0 && s.distance < infinity_distance) title += ", " + number(s.distance) + " m";
            out += quoted(title) + "\n";
        }
        last = &s;
        const Figures& f = results[i].figures;
        out += format("%g %.6f %.6f %.6f %.6f\n", s.aperture, f.corner_ev[0], f.corner_ev[1], f.corner_ev[2],
                      -f.luminance_ev.back());
    }
    return out;
}

std::string curves_text(const Session& session, const std::vector<SettingResult>& results) {
    std::string out =
        "# The luminance curve of each setting: a block for each, a title line, then r\n"
        "# and log2 of the relative illumination (the fall-off in stops, negative).\n";
    bool first = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].in_profile) continue;
        if (!first) out += "\n\n";
        first = false;
        out += quoted(setting_title(session.settings[i])) + "\n";
        const std::vector<double>& curve = results[i].figures.luminance_ev;
        for (std::size_t k = 0; k < curve.size(); ++k)
            out += format("%.4f %.6f\n", static_cast<double>(k) / static_cast<double>(curve.size() - 1), curve[k]);
    }
    return out;
}

std::string falloff_title(const Session& session, const std::vector<SettingResult>& results) {
    std::vector<std::string> lenses;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile && (lenses.empty() || lenses.back() != session.settings[i].lens.model))
            lenses.push_back(session.settings[i].lens.model);
    std::string title;
    for (std::size_t k = 0; k < lenses.size(); ++k) title += (k == 0 ? "" : k + 1 == lenses.size() ? " and " : ", ") + lenses[k];
    return title;
}
