#include "vignprofile/coverage.h"

#include "common/report.h"
#include "run_interpolation/run_interpolation.h"

#include <algorithm>
#include <cmath>

namespace {

namespace ri = run_interpolation;

// The nominal f-numbers of whole, half-way and third stops as cameras and
// lenses mark them.
constexpr double nominal[] = {1,  1.1, 1.2, 1.4, 1.6, 1.8, 2,  2.2, 2.5, 2.8, 3.2, 3.5, 4,  4.5, 5,  5.6, 6.3, 7.1,
                              8,  9,   10,  11,  13,  14,  16, 18,  20,  22,  25,  29,  32, 36,  40,  45,  51,  57, 64};

// Points along a stretch of 4/N at which coverage is looked at: the cut-off
// is 1 in 4/N, and a stretch between two f-numbers is at most 4 long, so
// a thousandth of it finds any gap wider than a five-hundredth of a stop
// at f/1.
constexpr int samples = 1000;

double profiled_distance(double d) { return d > 0 ? std::min(d, infinity_distance) : infinity_distance; }

bool covered(const std::vector<ri::Setting>& runs, const ri::Setting& s, const ri::FocalRange& range) {
    double nearest = HUGE_VAL;
    for (const ri::Setting& run : runs) nearest = std::min(nearest, ri::distance(run, s, range));
    return nearest <= ri::cutoff_distance;
}

std::string f_text(double n) { return format("f/%g", std::round(n * 10) / 10); }

// The uncovered stretch of 4/N between x_a > x_b (a the wider aperture) at
// focal length f and distance d: false when there is none.
bool first_gap(const std::vector<ri::Setting>& runs, const ri::FocalRange& range, double f, double d, double x_a,
               double x_b, double& from, double& to) {
    bool in = false;
    for (int k = 0; k <= samples; ++k) {
        const double x = x_a + (x_b - x_a) * k / samples;
        const bool open = !covered(runs, ri::Setting{f, 4 / x, d}, range);
        if (open && !in) from = x;
        if (open) to = x;
        if (!open && in) return true;
        in = open;
    }
    return in;
}

}  // namespace

double nominal_f_number(double aperture) {
    double best = nominal[0];
    for (double n : nominal)
        if (std::fabs(4 / n - 4 / aperture) < std::fabs(4 / best - 4 / aperture)) best = n;
    return best;
}

std::vector<std::string> coverage_warnings(const std::vector<Setting>& settings) {
    std::vector<std::string> warnings;
    for (std::size_t first = 0; first < settings.size();) {
        std::size_t end = first;
        while (end < settings.size() && settings[end].lens == settings[first].lens) ++end;
        std::vector<ri::Setting> runs;
        for (std::size_t i = first; i < end; ++i)
            runs.push_back(ri::Setting{settings[i].focal, settings[i].aperture, profiled_distance(settings[i].distance)});
        const ri::FocalRange range = ri::focal_range(runs);
        // The settings come sorted by focal length, f-number and distance:
        // neighbours in that order at one focal length and distance are
        // the stretches to look at.
        for (std::size_t i = first; i + 1 < end; ++i) {
            for (std::size_t j = i + 1; j < end; ++j) {
                const Setting &a = settings[i], &b = settings[j];
                if (b.focal != a.focal) break;
                if (profiled_distance(b.distance) != profiled_distance(a.distance)) continue;
                const double f = a.focal, d = profiled_distance(a.distance);
                double from = 0, to = 0;
                if (!first_gap(runs, range, f, d, 4 / a.aperture, 4 / b.aperture, from, to)) break;
                // What to add: the nominal f-number nearest the middle of the
                // gap, again while one is left; the gap's own middle when no
                // nominal value closes any of it.
                std::vector<ri::Setting> more = runs;
                std::vector<double> add;
                for (int round = 0; round < 8; ++round) {
                    double gap_from = 0, gap_to = 0;
                    if (!first_gap(more, range, f, d, 4 / a.aperture, 4 / b.aperture, gap_from, gap_to)) break;
                    double n = nominal_f_number(8 / (gap_from + gap_to));
                    if (!(4 / n <= gap_from && 4 / n >= gap_to)) n = 8 / (gap_from + gap_to);
                    add.push_back(n);
                    more.push_back(ri::Setting{f, n, d});
                }
                std::string list;
                for (std::size_t k = 0; k < add.size(); ++k)
                    list += (k == 0 ? "" : k + 1 == add.size() ? " and " : ", ") + f_text(add[k]);
                std::string where = format("%g mm", f);
                if (d < infinity_distance) where += format(" focused at %g m", d);
                warnings.push_back(format(
                    "%s at %s: photographs from %s to %s get no correction from the lens database, which corrects "
                    "only within %g of a measured setting (in its measure of focal length, 4/N and 0.1/d): add %s "
                    "at %s",
                    a.lens.model.c_str(), where.c_str(), f_text(4 / from).c_str(), f_text(4 / to).c_str(),
                    ri::cutoff_distance, list.c_str(), where.c_str()));
                break;
            }
        }
        first = end;
    }
    return warnings;
}
