// The scan that measures a picture's rings and its polar grid together.
//
// Values are sorted into their groups (a ring or a polar cell, and a
// colour) one band of distances at a time: the rings whose inner edge lies
// in one polar ring, and that polar ring's cells.  For each band a first
// walk over its rows finds every site's ring and cell, once, and counts
// them; a second copies each value's key to its group's place; then each
// group's median is read from its keys while they sit in the cache.  The
// cost per value does not depend on how many rings there are.  A band that
// would hold more keys than the budget is split, and a group that alone
// would is measured by two histogram passes over its sites instead.
#pragma once

#include "flatrings/polar_grid.h"
#include "flatrings/rings.h"

#include <cstddef>
#include <vector>

struct Measurement {
    std::vector<RingLevels> rings;  // empty when no rings were asked for
    PolarLevels polar;              // no cells when no grid was asked for
};

// The memory for keys (and for each site's ring, when rings are narrower
// than a few pixels) that one band may take: 32 MB holds the largest band
// of a 60-megapixel raw file.
constexpr std::size_t default_key_budget = std::size_t{32} << 20;

// Measures the rings of `rings` and the cells of `polar` in `picture`,
// either of them null to leave it out (both about the same centre), with
// up to `threads` threads; the result depends neither on the number of
// threads nor on the budget.
Measurement measure(const Picture& picture, const RingGeometry* rings, const PolarGeometry* polar, unsigned threads,
                    std::size_t key_budget = default_key_budget);
