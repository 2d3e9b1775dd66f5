#include "blurmap-page/list_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

std::string shortest_text(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[40];
    auto reads_back = [&] {
        const double read = std::strtod(text, nullptr);
        return read == value && std::signbit(read) == std::signbit(value);
    };
    // A whole number of millimetres as people write it, 200 rather than
    // 2e+02; any other with the fewest digits that read back (17 always
    // do: the round trip of a double).
    if (std::fabs(value) < 1e16 && value == std::trunc(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
        if (reads_back()) return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (reads_back()) break;
    }
    return text;
}

namespace {

// A number of millimetres that the reader, which divides by 1000, turns
// into `focal` metres.  The one the line held is within two units in the
// last place of focal * 1000; of those near it that give `focal`, the one
// with the shortest text.
std::string focal_text(double focal) {
    // An infinity or a NaN divided by 1000 stays what it is.
    if (!std::isfinite(focal)) return shortest_text(focal);
    const double mm = focal * 1000;
    std::string best;
    double at = mm;
    for (int k = 0; k < 4; ++k) at = std::nextafter(at, -std::numeric_limits<double>::infinity());
    for (int k = 0; k <= 8; ++k, at = std::nextafter(at, std::numeric_limits<double>::infinity())) {
        if (at / 1000 != focal || std::signbit(at) != std::signbit(focal)) continue;
        std::string text = shortest_text(at);
        if (best.empty() || text.size() < best.size()) best = text;
    }
    return best.empty() ? shortest_text(mm) : best;
}

}  // namespace

std::string lens_line(const Lens& lens) {
    if (lens.name[0] == '\0') return "";
    std::string line = lens.name[0] == '#' ? " " : "";
    line += lens.name;
    line += ' ' + focal_text(lens.focal) + ' ' + shortest_text(lens.fnum_min) + ' ' + shortest_text(lens.fnum_max);
    return line;
}
