/*
 * Derives ring geometry from a picture's size and centre and places single pixels in it. ring_of()
 * takes its distance in single precision through SiteFrame, site_r() in double, and
 * measure_rings() passes the geometry to measure() and keeps only the rings.
 */
#include "flatrings/rings.h"

#include "flatrings/measure.h"
#include "flatrings/site_distance.h"

#include <cmath>

const char* const channel_names[channel_count] = {"red", "green", "blue"};

RingGeometry rings_about(unsigned width, unsigned height, unsigned rings, double cx, double cy) {
    RingGeometry g;
    g.rings = rings;
    g.cx = cx;
    g.cy = cy;
    g.half_diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2;
    return g;
}

RingGeometry centred_rings(unsigned width, unsigned height, unsigned rings) {
    return rings_about(width, height, rings, width / 2.0, height / 2.0);
}

// With 100 rings and a half diagonal of 2500 pixels this is 0.04, so a site 60 pixels out gets
// 2.4, ring 2.
float ring_scale(const RingGeometry& g) { return static_cast<float>(g.rings / g.half_diagonal); }


unsigned ring_of(const RingGeometry& g, unsigned row, unsigned col) {
    return band_of(SiteFrame(g.cx, g.cy).d2(row, col), ring_scale(g), g.rings);
}

double site_r(const RingGeometry& g, unsigned row, unsigned col) {
    return std::hypot(col + 0.5 - g.cx, row + 0.5 - g.cy) / g.half_diagonal;
}

std::vector<RingLevels> measure_rings(const Picture& picture, const RingGeometry& geometry, unsigned threads) {
    return measure(picture, &geometry, nullptr, threads).rings;
}
