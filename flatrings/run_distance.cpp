#include "flatrings/run_distance.h"

#include <algorithm>
#include <cmath>

namespace {

// The sum over a run of n pixels centred on m of f(x) = sqrt(x^2 + c^2),
// by the Taylor series of f about m summed term by term: n f(m) +
// f''(m)/2! S2 + f''''(m)/4! S4 + f''''''(m)/6! S6, with Sk the sum of
// t^k over the offsets t of the pixels from m (the odd sums vanish).
// With u = m / f(m) and v2 = c^2 / f(m)^2 the derivatives are
//   f'' = v2 / f,  f'''' = -3 v2 (v2 - 4 u^2) / f^3,
//   f'''''' = 45 v2 (v2^2 - 12 v2 u^2 + 8 u^4) / f^5.
// The series about m converges within f(m) of it (f is singular at
// x = +-ic); a run no longer than a quarter of its nearest distance leaves
// the first term left out below 3e-10 of the sum.
double taylor_sum(double m, double n, double c2) {
    const double f = std::sqrt(m * m + c2);
    const double u2 = m * m / (f * f), v2 = c2 / (f * f);
    const double n2 = n * n;
    const double s2 = n * (n2 - 1) / 12;
    const double s4 = n * (n2 - 1) * (3 * n2 - 7) / 240;
    const double s6 = n * (n2 - 1) * (3 * n2 * n2 - 18 * n2 + 31) / 1344;
    const double f2 = v2 / f;
    const double f4 = -3 * v2 * (v2 - 4 * u2) / (f * f * f);
    const double f6 = 45 * v2 * (v2 * v2 - 12 * v2 * u2 + 8 * u2 * u2) / (f * f * f * f * f);
    return n * f + f2 / 2 * s2 + f4 / 24 * s4 + f6 / 720 * s6;
}

// The sum for a run whose distances grow along it (x >= 0).
double outward_sum(double x, unsigned n, double c2) {
    double sum = 0;
    unsigned i = 0;
    while (i < n) {
        const double start = x + i;
        const double nearest = std::sqrt(start * start + c2);
        const auto length = static_cast<unsigned>(std::min<double>(n - i, std::floor(nearest / 4)));
        if (length < 16) {
            // Within 64 pixels of the centre: pixel by pixel.
            const unsigned stop = std::min(n, i + 16);
            for (; i < stop; ++i) sum += std::sqrt((x + i) * (x + i) + c2);
            continue;
        }
        sum += taylor_sum(start + (length - 1) / 2.0, length, c2);
        i += length;
    }
    return sum;
}

}  // namespace

double run_distance(double x, unsigned n, double dy) {
    const double c2 = dy * dy;
    if (n == 0) return 0;
    if (x >= 0) return outward_sum(x, n, c2);
    const double last = x + (n - 1);
    if (last <= 0) return outward_sum(-last, n, c2);  // the mirror image grows the other way
    const auto left = static_cast<unsigned>(std::ceil(-x));  // pixels with x < 0
    return outward_sum(-(x + (left - 1)), left, c2) + outward_sum(x + left, n - left, c2);
}
