#include "flatrings/site_distance.h"

#include <limits>

float band_start(float scale, unsigned n, unsigned k) {
    if (k == 0) return 0;
    // The exact edge, then settled a float step at a time: rounding moves
    // it by a step or two at most.
    const double edge = k / static_cast<double>(scale);
    float t = static_cast<float>(edge * edge);
    const float up = std::numeric_limits<float>::infinity();
    while (band_of(t, scale, n) < k) t = std::nextafter(t, up);
    while (t > 0) {
        const float below = std::nextafter(t, 0.0f);
        if (band_of(below, scale, n) < k) break;
        t = below;
    }
    return t;
}
