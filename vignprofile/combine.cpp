/*
 * Merges the ring records of repeated images into one set by averaging in the logarithm. Each text
 * is parsed line by line, its records are added to one accumulator per ring, and the sums are
 * divided by the number of texts and written out at the end. The first bad or repeated record
 * stops the work, leaving combined untouched.
 */
#include "vignprofile/combine.h"

#include "common/report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Ring {
    int count = 0;   // the texts that hold it
    double r = 0;
    double log_level[6] = {};
};

// One record as flatrings writes it: seven numbers parted by single blanks.
bool read_record(const std::string& line, double v[7]) {
    const char* p = line.c_str();
    for (int k = 0; k < 7; ++k) {
        char* end = nullptr;
        v[k] = std::strtod(p, &end);
        // The six levels must be above zero because their logarithms are taken; r alone may be
        // zero. A blank is required after each number but the last.
        if (end == p || !std::isfinite(v[k]) || (k < 6 && *end != ' ') || (k > 0 && !(v[k] > 0))) return false;
        p = end;
    }
    return *p == '\0' && v[0] >= 0 && v[0] <= 1;
}

}  // namespace

bool combine_rings(const std::vector<std::string>& rings, const std::vector<std::string>& names,
                   std::string& combined, std::string& error) {
    std::vector<Ring> all(flatrings_rings);
    for (std::size_t t = 0; t < rings.size(); ++t) {
        const std::string& text = rings[t];
        std::vector<bool> seen(flatrings_rings, false);
        std::size_t at = 0;
        for (int line_number = 1; at < text.size(); ++line_number) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            double v[7];
            if (!read_record(text.substr(at, end - at), v)) {
                error = format("%s line %d: not a ring record of flatrings", names[t].c_str(), line_number);
                return false;
            }
            // An r of 0.257 falls into ring 25. An r of exactly 1 would give 100, one past the
            // end, and is put into ring 99.
            const int ring = std::min(static_cast<int>(v[0] * flatrings_rings), flatrings_rings - 1);
            if (seen[ring]) {
                error = format("%s line %d: a second record of the ring from r = %.2f", names[t].c_str(), line_number,
                               static_cast<double>(ring) / flatrings_rings);
                return false;
            }
            seen[ring] = true;
            Ring& g = all[ring];
            ++g.count;
            g.r += v[0];
            for (int c = 0; c < 6; ++c) g.log_level[c] += std::log(v[c + 1]);
            // Steps over the newline, so a final newline adds no empty record, while an empty line
            // between records is refused.
            at = end + 1;
        }
    }
    combined.clear();
    const double n = static_cast<double>(rings.size());
    for (const Ring& g : all) {
        // A ring missing from some text is dropped, so every mean is over the same images and
        // their exposures cannot bend the shape.
        if (g.count != static_cast<int>(rings.size())) continue;
        double level[6];
        // Levels of 100 and 400 give 200, the root of their product.
        for (int c = 0; c < 6; ++c) level[c] = std::exp(g.log_level[c] / n);
        combined += format("%.6f %.7g %.7g %.7g %.7g %.7g %.7g\n", g.r / n, level[0], level[1], level[2], level[3],
                           level[4], level[5]);
    }
    return true;
}
