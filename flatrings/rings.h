// The level of each colour channel in rings about a centre: the median of
// each ring's unclipped values.  The rings' geometry and what a ring holds;
// the scan that measures them is in measure.h.
#pragma once

#include "flatrings/picture.h"

#include <cstdint>
#include <vector>

// r is the distance of a pixel's centre from (cx, cy) divided by the half
// diagonal of the visible area; ring k holds k/rings <= r < (k+1)/rings.
// Pixels at r >= 1 belong to no ring.  (r is taken as site_distance.h
// defines it.)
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

// Rings per pixel of distance: the scale of band_of() for this geometry.
float ring_scale(const RingGeometry& g);

// The ring of pixel (row, col), or geometry.rings beyond r = 1.
unsigned ring_of(const RingGeometry& g, unsigned row, unsigned col);

// r of pixel (row, col) in double precision, as the mean r of a ring
// averages it (the scan's single-precision distances keep within 1e-7).
double site_r(const RingGeometry& g, unsigned row, unsigned col);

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
