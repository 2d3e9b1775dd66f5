// Where a site lies against the centre: the one definition behind every
// ring, polar ring, sector and mean r of the measurement.
//
// The distance is taken in single precision, so that a row's distances
// run on the vector unit four at a time; that moves a ring's edge by less
// than a thousandth of a pixel.  Every function here is monotonic in the
// squared distance, and the squared distance is monotonic in |dx| along a
// row, so that along each half of a row (left of the centre and right of
// it) rings and polar rings only change outwards: a ring's sites in a row
// are one run of columns on each side, found from its edge.
#pragma once

#include <cmath>
#include <cstdint>

struct SiteFrame {
    float x0 = 0;  // 0.5 - cx: the x of pixel column 0's centre from the centre
    float y0 = 0;  // 0.5 - cy, the same down the rows
    SiteFrame() = default;
    SiteFrame(double cx, double cy) : x0(static_cast<float>(0.5 - cx)), y0(static_cast<float>(0.5 - cy)) {}
    float dx(unsigned col) const { return static_cast<float>(col) + x0; }
    float dy(unsigned row) const { return static_cast<float>(row) + y0; }
    float d2(unsigned row, unsigned col) const {
        const float x = dx(col), y = dy(row);
        return x * x + y * y;
    }
};

// Of n bands of equal width, `scale` bands per pixel of distance, the band
// of a site at squared distance d2: min(n, floor(sqrt(d2) * scale)).
inline unsigned band_of(float d2, float scale, unsigned n) {
    const float q = std::sqrt(d2) * scale;
    return q >= static_cast<float>(n) ? n : static_cast<unsigned>(q);
}

// The smallest squared distance whose band_of() is k or more (0 <= k <= n).
float band_start(float scale, unsigned n, unsigned k);

// Sums of r are kept in units of 2^-30, each run's sum rounded once, so
// that they are exact integers whatever order the threads add them in
// (2^33 values of r < 1 sum below 2^63).
constexpr double r_unit = 1073741824.0;
