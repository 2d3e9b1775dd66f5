#include "flatrings/polar_grid.h"

#include "flatrings/site_distance.h"

#include <cmath>

PolarGeometry polar_grid_about(unsigned width, unsigned height, unsigned sectors, double cx, double cy) {
    PolarGeometry g;
    g.sectors = sectors;
    g.cx = cx;
    g.cy = cy;
    g.half_diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2;
    return g;
}

float polar_scale(const PolarGeometry& g) { return static_cast<float>(polar_rings / g.half_diagonal); }

unsigned polar_ring_of(const PolarGeometry& g, unsigned row, unsigned col) {
    return band_of(SiteFrame(g.cx, g.cy).d2(row, col), polar_scale(g), polar_rings);
}

SectorEdges::SectorEdges(unsigned n) : sectors(n) {
    const double pi = 3.14159265358979323846;
    for (unsigned j = 0; j < n; ++j) {
        // On the axes the direction is exact, so that the half-planes of
        // the edges at 0 and 180 degrees are the halves of the picture.
        static const double axis_cos[4] = {1, 0, -1, 0}, axis_sin[4] = {0, 1, 0, -1};
        if ((4 * j) % n == 0) {
            cos_[j] = axis_cos[4 * j / n];
            sin_[j] = axis_sin[4 * j / n];
        } else {
            cos_[j] = std::cos(2 * pi * j / n);
            sin_[j] = std::sin(2 * pi * j / n);
        }
    }
}

// A point's angle from the positive x axis lies in [0, 180) in the upper
// half-plane (y > 0, or y = 0 and x >= 0) and in [180, 360) in the lower.
// Within its half, a point lies at or beyond an edge of the same half when
// it lies on the left of that edge's direction (a cross product of at
// least zero), and beyond every edge of the other half below it.
bool SectorEdges::passed(unsigned j, float x, float y) const {
    // The centre itself lies on every edge; it counts as in sector 0, so
    // that the row through it keeps one sector on each side.
    if (x == 0 && y == 0) return false;
    const bool upper = y > 0 || (y == 0 && x >= 0);
    const bool edge_upper = 2 * j < sectors;
    if (upper != edge_upper) return !upper;
    return cos_[j] * static_cast<double>(y) - sin_[j] * static_cast<double>(x) >= 0;
}

unsigned SectorEdges::sector(float x, float y) const {
    unsigned s = 0;
    for (unsigned j = 1; j < sectors; ++j) s += passed(j, x, y);
    return s;
}

unsigned sector_of(const PolarGeometry& g, unsigned row, unsigned col) {
    const SiteFrame f(g.cx, g.cy);
    return SectorEdges(g.sectors).sector(f.dx(col), -f.dy(row));
}
