/*
 * Measures how far apart two lens settings are in focal length, aperture and focus distance, and
 * turns those distances into normalised weights or an ordering of the runs. The caller supplies
 * the focal range to both, normally from focal_range().
 */
#include "run_interpolation/run_interpolation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace run_interpolation {
namespace {

// A distance of 0 (or less) is one the file did not record.
double known(double distance) { return distance > 0 ? distance : unknown_distance; }

}  // namespace

FocalRange focal_range(std::span<const Setting> runs) {
    FocalRange range;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i == 0 || runs[i].focal < range.min) range.min = runs[i].focal;
        if (i == 0 || runs[i].focal > range.max) range.max = runs[i].focal;
    }
    return range;
}

double distance(const Setting& a, const Setting& b, const FocalRange& range) {
    // A span of 1 also avoids dividing by zero for a single focal length.
    const double span = range.max > range.min ? range.max - range.min : 1;
    const double df = (a.focal - b.focal) / span;
    // Between f/2 and f/4 this term is 2 - 1 = 1, already the whole cutoff distance.
    const double dn = 4 / a.f_number - 4 / b.f_number;
    const double dd = 0.1 / known(a.distance) - 0.1 / known(b.distance);
    return std::sqrt(df * df + dn * dn + dd * dd);
}

std::vector<std::size_t> by_distance(std::span<const Setting> runs, const Setting& setting, const FocalRange& range) {
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so runs at equal distance keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return distance(runs[i], setting, range) < distance(runs[j], setting, range);
    });
    return order;
}

Weights weights(std::span<const Setting> runs, const Setting& setting, const FocalRange& range) {
    Weights w;
    w.weight.assign(runs.size(), 0);
    if (runs.empty()) return w;
    std::vector<double> d(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        d[i] = distance(runs[i], setting, range);
        if (i == 0 || d[i] < d[w.nearest]) w.nearest = i;
    }
    w.nearest_distance = d[w.nearest];
    w.covered = w.nearest_distance <= cutoff_distance;
    // Must come before the power below: a distance of 0 would give an infinite weight, and
    // normalising it NaN.
    if (w.nearest_distance < exact_distance) {
        w.weight[w.nearest] = 1;
        return w;
    }
    double total = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Distances 0.5 and 1 give about 11.3 and 1, hence weights of about 0.92 and 0.08.
        w.weight[i] = std::pow(d[i], -weight_power);
        total += w.weight[i];
    }
    for (double& x : w.weight) x /= total;
    return w;
}

}  // namespace run_interpolation
