// The level of each colour channel in rings about the image centre: the
// median of each ring's unclipped values, found by radix selection over
// histograms of integer keys, a few passes over the picture in place.
#pragma once

#include "flatrings/picture.h"

#include <cstdint>
#include <vector>

// r is the distance of a pixel's centre from (cx, cy) divided by the half
// diagonal of the visible area; ring k holds k/rings <= r < (k+1)/rings.
// Pixels at r >= 1 belong to no ring.
struct RingGeometry {
    unsigned rings = 100;
    double cx = 0;  // the centre, in pixels from the top-left corner of the
    double cy = 0;  // visible area (pixel (0,0) has its centre at 0.5,0.5)
    double half_diagonal = 1;
};

// The geometry of `rings` rings about the centre of a width x height area,
// or about (cx, cy).
RingGeometry centred_rings(unsigned width, unsigned height, unsigned rings);
RingGeometry rings_about(unsigned width, unsigned height, unsigned rings, double cx, double cy);

// The ring of pixel (row, col), or geometry.rings beyond r = 1.
unsigned ring_of(const RingGeometry& g, unsigned row, unsigned col);

// What one ring of one picture holds.
struct RingLevels {
    std::uint64_t sites[channel_count] = {};    // values of each channel in the ring
    std::uint64_t clipped[channel_count] = {};  // of those, at or above saturation (or NaN)
    double level[channel_count] = {};           // median of the unclipped, above black; NaN when none
    double r_mean = 0;                          // mean r of the unclipped values, NaN when none

    std::uint64_t used(unsigned c) const { return sites[c] - clipped[c]; }
};

// Measures every ring of `picture`, with up to `threads` threads (the
// result does not depend on how many).
std::vector<RingLevels> measure_rings(const Picture& picture, const RingGeometry& geometry, unsigned threads);
