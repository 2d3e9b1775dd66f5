/*
 * Gives every setting a folder for its lens and, within it, a folder of its own. safe_name()
 * reduces a text to a few ASCII characters, and unique() then numbers names that clash when case
 * is ignored. The numbers follow the order of the settings, so the same settings in another order
 * may get other names.
 */
#include "vignprofile/run_folders.h"

#include "common/report.h"
#include "common/text.h"

#include <set>

namespace {

bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The device names that Windows file systems refuse as a file's name, with
// any extension ("nul.txt" too).
bool is_device_name(std::string_view name) {
    const std::string stem = folded(name.substr(0, name.find('.')));
    static const char* const devices[] = {"con", "prn", "aux", "nul"};
    for (const char* d : devices)
        if (stem == d) return true;
    // "com1" and "lpt0" match; "com10", of five characters, does not.
    return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// A number as a folder name writes it: at most `decimals` decimals, no
// trailing zeros, no exponent.
std::string decimal(double v, int decimals) {
    std::string text = format("%.*f", decimals, v);
    // Without a point the zeros are part of the number: "100" must not become "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// `name`, or `name` with "-2", "-3" ... where `taken` already holds it.
std::string unique(const std::string& name, std::set<std::string>& taken) {
    std::string candidate = name;
    // The insertion both tests a name and claims it. Names are compared folded but returned as
    // written: "EF50" after "ef50" becomes "EF50-2".
    for (int n = 2; !taken.insert(folded(candidate)).second; ++n) candidate = name + "-" + std::to_string(n);
    return candidate;
}

}  // namespace

std::string safe_name(std::string_view text, std::size_t longest) {
    std::string out;
    std::size_t p = 0;
    while (p < text.size() && out.size() < longest) {
        if (is_kept(text[p])) {
            out += text[p++];
            continue;
        }
        const std::size_t length = utf8_length(text.substr(p));
        // A length of 0 still moves on by one byte, or the loop would not end.
        p += length == 0 ? 1 : length;
        if (out.empty() || out.back() != '_') out += '_';
    }
    // A leading dot would hide the folder, and a leading dash could be read as an option.
    if (out.empty() || out[0] == '.' || out[0] == '-') out.insert(0, 1, '_');
    if (out.size() > longest) out.resize(longest);
    // Comes after the cut, which can itself leave a dot at the end.
    if (out.back() == '.') out.back() = '_';
    if (is_device_name(out)) out += '_';
    return out;
}

std::string setting_name(const Setting& s) {
    std::string name = decimal(s.focal, 1) + "mm-f" + decimal(s.aperture, 2);
    // Unknown and infinite distances both add nothing: 50 mm at f/2.8 gives "50mm-f2.8", and 1.5 m
    // makes it "50mm-f2.8-1.5m". Where both occur for one lens, unique() tells them apart.
    if (s.distance > 0 && s.distance < infinity_distance) {
        name += '-';
        name += decimal(s.distance, 2) + "m";
    }
    return safe_name(name);
}

std::vector<RunFolder> run_folders(const std::vector<Setting>& settings) {
    // Names already taken beside the lens folders, in lower case because unique() looks up folded
    // names.
    std::set<std::string> lens_names = {"lensfun.xml", "report.txt", "falloff.png", "falloff.dat"};
    std::vector<RunFolder> folders;
    std::vector<std::set<std::string>> setting_names;  // per lens folder, in the order of `lenses`
    std::vector<std::pair<const Lens*, std::string>> lenses;
    for (const Setting& s : settings) {
        std::size_t k = 0;
        while (k < lenses.size() && !(*lenses[k].first == s.lens)) ++k;
        if (k == lenses.size()) {
            // Lenses that differ only in mount, say, share a model name, and the later one gets a
            // number. The pointer stays good as `settings` does not change during the call.
            lenses.emplace_back(&s.lens, unique(safe_name(s.lens.model), lens_names));
            setting_names.emplace_back();
        }
        folders.push_back(RunFolder{lenses[k].second, unique(setting_name(s), setting_names[k])});
    }
    return folders;
}
