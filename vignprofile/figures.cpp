/*
 * Reduces the text files of a run folder to the few numbers in Figures. The quality tables, read
 * through read_quality, give the flat field's figures; the folder's main fit gives the corner
 * values, the colour shift and the luminance curve, and together with the rings the residual. The
 * images' own fits are read only when there are at least two, to measure how far they disagree.
 */
#include "vignprofile/figures.h"

#include "vignprofile/files.h"

#include "vignexport/curve.h"
#include "vignexport/measurements.h"
#include "vignexport/params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace {

// Over the radii the rings cover, finely enough that no bend of an even
// polynomial of ten coefficients between two of them is missed.  Beyond
// them each fit runs on by itself, and the images' curves part there for
// no fault of the images.
constexpr int spread_samples = 201;

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

// Finds the columns by header name, so their order is free, then takes the first complete row
// whose image is "1". True means such a row was found, not that both figures were set.
bool read_quality(const std::string& text, double& planar_ev, double& asymmetry_ev) {
    std::istringstream lines(text);
    std::string header, row;
    if (!std::getline(lines, header)) return false;
    std::vector<std::string> names = words_of(header);
    // An absent name gives names.size(), which the check below uses as the mark of a missing
    // column.
    auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const std::size_t planar = column("planar_ev"), asymmetry = column("asymmetry_ev");
    if (names.empty() || names[0] != "image" || planar == names.size() || asymmetry == names.size()) return false;
    while (std::getline(lines, row)) {
        const std::vector<std::string> fields = words_of(row);
        // The equal field count also keeps the two column indices in range for this row.
        if (fields.size() != names.size() || fields[0] != "1") continue;
        for (const auto& [k, value] : {std::pair{planar, &planar_ev}, std::pair{asymmetry, &asymmetry_ev}}) {
            char* end = nullptr;
            const double v = std::strtod(fields[k].c_str(), &end);
            // The field must be a finite number to its last character; with "-" or "0.03x" the
            // caller's value stays as it was.
            if (fields[k] != "-" && *end == '\0' && std::isfinite(v)) *value = v;
        }
        return true;
    }
    return false;
}

Figures figures_of(const std::string& folder, const std::vector<std::string>& fits,
                   const std::vector<std::string>& qualities, const double luminance[3]) {
    Figures f;
    for (const std::string& quality : qualities) {
        // Starting from -1 lets a figure that was not given drop out of the maximum: -1 and 0.04
        // give 0.04, and -1 throughout stays -1.
        double planar = -1, asymmetry = -1;
        if (!read_quality(read_text(folder + "/" + quality), planar, asymmetry)) continue;
        f.planar_ev = std::max(f.planar_ev, planar);
        f.asymmetry_ev = std::max(f.asymmetry_ev, asymmetry);
    }
    const Params params = read_params(folder + "/vign_params.dat");
    check_curves(params, 1);
    const Measurements rings = read_measurements(folder + "/rings.txt");
    Curve colour[3];
    for (int c = 0; c < 3; ++c) {
        // The arrays here count colours from 0, while channel_curve and residuals are given 1 to
        // 3.
        colour[c] = channel_curve(params, c + 1, 1);
        f.corner_ev[c] = -ev(colour[c], 1);
        f.rms_ev = std::max(f.rms_ev, residuals(rings, params, c + 1).rms);
    }
    // Fall-offs of 1.5 EV in red and 1.2 EV in green give -0.3: negative where red darkens more
    // than green.
    f.shift_ev[0] = f.corner_ev[1] - f.corner_ev[0];
    f.shift_ev[1] = f.corner_ev[1] - f.corner_ev[2];
    const Curve light = luminance_curve(params, 1, luminance);
    // The last sample falls exactly on r = 1, and corner_text reads it as the corner's luminance.
    for (int k = 0; k < curve_samples; ++k)
        f.luminance_ev.push_back(ev(light, static_cast<double>(k) / (curve_samples - 1)));
    if (fits.size() < 2) return f;
    std::vector<Params> own;
    for (const std::string& fit : fits) {
        own.push_back(read_params(folder + "/" + fit + "/vign_params.dat"));
        check_curves(own.back(), 1);
    }
    // The limits start crossed over so that the records draw them in: rings at 0.1 and 0.9 give
    // 0.1 to 0.9, scanned in steps of 0.004.
    double r_low = 1, r_high = 0;
    for (const Record& record : rings.records) {
        r_low = std::min(r_low, record.r);
        r_high = std::max(r_high, record.r);
    }
    std::vector<Curve> curves;  // of each image, red, green and blue in turn
    for (const Params& p : own)
        for (int c = 1; c <= 3; ++c) curves.push_back(channel_curve(p, c, 1));
    // Replaces the -1 that stands for a single image, so images that agree entirely report 0.
    f.spread_ev = 0;
    for (int k = 0; k < spread_samples; ++k) {
        const double t = r_low + (r_high - r_low) * k / (spread_samples - 1);
        for (int c = 1; c <= 3; ++c) {
            double low = HUGE_VAL, high = -HUGE_VAL;
            for (std::size_t image = 0; image < own.size(); ++image) {
                // Three curves per image: blue of the second image is 1 * 3 + 2 = 5.
                const double e = ev(curves[image * 3 + static_cast<std::size_t>(c - 1)], t);
                low = std::min(low, e);
                high = std::max(high, e);
            }
            // Being strict, the comparison keeps the smallest radius when several share the
            // largest spread.
            if (high - low > f.spread_ev) {
                f.spread_ev = high - low;
                f.spread_at = t;
            }
        }
    }
    return f;
}
