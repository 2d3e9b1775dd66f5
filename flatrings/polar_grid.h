// A coarse polar grid of levels about the centre, for the quality of the
// flat field rather than for its fall-off: 16 rings of equal width in r,
// each cut into sectors, and each colour's median in every cell.  It does
// not depend on the measurement rings.
//
// Directions: sector 0 starts on the positive x axis of the stored image
// (to the right) and sectors run counter-clockwise as the image is seen,
// towards its top.  Polar ring P holds P/16 <= r < (P+1)/16, by the same
// distance as the rings (site_distance.h).
#pragma once

#include "flatrings/picture.h"

#include <cstdint>
#include <vector>

constexpr unsigned polar_rings = 16;
constexpr unsigned min_sectors = 4;   // two for each component of a plane, at least
constexpr unsigned max_sectors = 32;
constexpr unsigned default_sectors = 8;

struct PolarGeometry {
    unsigned sectors = default_sectors;
    double cx = 0, cy = 0;  // the centre, as RingGeometry has it
    double half_diagonal = 1;
};

// The grid of `sectors` sectors about (cx, cy) of a width x height area.
PolarGeometry polar_grid_about(unsigned width, unsigned height, unsigned sectors, double cx, double cy);

// Polar rings per pixel of distance: the scale of band_of() for the grid.
float polar_scale(const PolarGeometry& g);

// The polar ring of pixel (row, col), or polar_rings beyond r = 1.
unsigned polar_ring_of(const PolarGeometry& g, unsigned row, unsigned col);

// The edges between sectors as directions: edge j at 360 j / sectors
// degrees (exact on the axes), and the sector of a point (x to the right,
// y towards the top) by the side of each edge it lies on.  Along a row the
// sector changes only where the row crosses an edge, one step each time.
struct SectorEdges {
    unsigned sectors = 0;
    double cos_[max_sectors] = {}, sin_[max_sectors] = {};
    explicit SectorEdges(unsigned sectors);
    // Whether (x, y) lies at or beyond edge j, counter-clockwise from edge 0.
    bool passed(unsigned j, float x, float y) const;
    unsigned sector(float x, float y) const;
};

// The sector of pixel (row, col); the centre's own pixel, if a pixel
// centre falls on it, is in sector 0.
unsigned sector_of(const PolarGeometry& g, unsigned row, unsigned col);

// What one cell of one picture holds.
struct PolarCell {
    std::uint64_t sites[channel_count] = {};
    std::uint64_t clipped[channel_count] = {};
    double level[channel_count] = {};  // median of the unclipped, above black; NaN when none
    // Where its unclipped values lie, all channels together, in half
    // diagonals: mean r, and the mean position with x to the right and y
    // towards the top.  NaN when none.
    double r_mean = 0, x_mean = 0, y_mean = 0;

    std::uint64_t used(unsigned c) const { return sites[c] - clipped[c]; }
};

struct PolarLevels {
    PolarGeometry geometry;
    std::vector<PolarCell> cells;  // polar_rings x sectors, ring by ring
    const PolarCell& at(unsigned ring, unsigned sector) const { return cells[std::size_t{ring} * geometry.sectors + sector]; }
};
