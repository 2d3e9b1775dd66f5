// A lens's vignetting at one setting from runs measured at others, as the
// lens database lensfun (0.3) interpolates its own entries: the relative
// illumination V of every run, linear, weighted by the inverse of its
// distance from the setting to the power 3.5, the distance taken over the
// focal length scaled to the lens's range, 4/N and 0.1/d.  A program that
// corrects one photograph with these weights gives it the curve the
// database would give; one that plans a session finds the settings the
// database would leave uncorrected.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace run_interpolation {

// The lens database's focus distance for infinity, which it also takes for
// a distance it is not told.
inline constexpr double unknown_distance = 1000;
// The power of the inverse distance in the weights.
inline constexpr double weight_power = 3.5;
// A run nearer than this to the setting is taken as it is.
inline constexpr double exact_distance = 0.0001;
// Farther than this from its nearest run, a setting gets no correction
// from the database.
inline constexpr double cutoff_distance = 1;

// A setting of the lens: focal length in millimetres, f-number, focus
// distance in metres (0: not known, taken as unknown_distance).
struct Setting {
    double focal = 0;
    double f_number = 0;
    double distance = unknown_distance;
};

// The focal lengths the lens was measured over, which scale the focal
// length to 0…1 (lensfun's <focal min max>).
struct FocalRange {
    double min = 0;
    double max = 0;
};

// The shortest and the longest focal length of `runs` (none: 0, 0).
FocalRange focal_range(std::span<const Setting> runs);

// √(Δf̂² + Δ(4/N)² + Δ(0.1/d)²), f̂ = (f − min)/(max − min).  A lens of one
// focal length (min = max) counts its focal length in millimetres, as
// lensfun 0.3.3 does (measured: a prime measured at 50 mm is still
// corrected at 50.5 mm and no longer at 49).
double distance(const Setting& a, const Setting& b, const FocalRange& range);

struct Weights {
    std::vector<double> weight;   // one per run, summing to 1
    std::size_t nearest = 0;      // the run nearest to the setting
    double nearest_distance = 0;  // its distance
    bool covered = false;         // nearest_distance <= cutoff_distance
};

// The weights of `runs` (at least one) for `setting`: every run's
// distance^−3.5, normalised; the nearest alone (weight 1) when it is
// nearer than exact_distance.  The weights are computed even when the
// setting is not covered, so that a caller can say what it refuses.
Weights weights(std::span<const Setting> runs, const Setting& setting, const FocalRange& range);

// The indices of `runs` from the nearest to `setting` to the farthest.
std::vector<std::size_t> by_distance(std::span<const Setting> runs, const Setting& setting, const FocalRange& range);

}  // namespace run_interpolation
