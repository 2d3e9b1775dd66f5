#include "vignexport/curve.h"

#include <cmath>
#include <numbers>

Curve channel_curve(const Params& params, int channel, double radius) {
    Curve curve;
    curve.Npoly = params.Npoly;
    for (int k = 0; k < params.Npoly; ++k) curve.coef[k] = params.coef[channel - 1][k];
    curve.radius = radius;
    return curve;
}

double log_v(const Curve& curve, double t) {
    long double r = static_cast<long double>(t) * curve.radius;
    long double sum = 0;
    for (int k = curve.Npoly - 1; k >= 1; --k) sum = (sum + curve.coef[k]) * r;
    return static_cast<double>(sum);
}

double ev(const Curve& curve, double t) { return log_v(curve, t) / std::numbers::ln2; }

double eval(const EvenPoly& poly, double t) {
    long double t2 = static_cast<long double>(t) * t;
    long double sum = 0;
    for (int i = poly.terms - 1; i >= 0; --i) sum = (sum + poly.k[i]) * t2;
    return static_cast<double>(1 + sum);
}

namespace {

double target_value(const Curve& curve, Target target, double t) {
    double l = log_v(curve, t);
    return std::exp(target == Target::gain ? -l : l);
}

double sample(int i, int n) { return static_cast<double>(i) / (n - 1); }

}  // namespace

// Weighted linear least squares by the normal equations, in extended
// precision: at most five even powers of t over [0, 1] keep the matrix's
// condition near 1e8, far inside the 1e19 that long double resolves, and a
// Cholesky factor needs no pivoting on a positive definite matrix.
EvenPoly fit_even(const Curve& curve, int terms, Target target) {
    long double a[5][5] = {};
    long double b[5] = {};
    for (int i = 0; i < fit_samples; ++i) {
        double t = sample(i, fit_samples);
        long double y = target_value(curve, target, t);
        long double row[5];
        long double power = 1;
        for (int j = 0; j < terms; ++j) {
            power *= static_cast<long double>(t) * t;
            row[j] = power / y;
        }
        long double rhs = (y - 1) / y;
        for (int j = 0; j < terms; ++j) {
            b[j] += row[j] * rhs;
            for (int k = 0; k <= j; ++k) a[j][k] += row[j] * row[k];
        }
    }
    for (int j = 0; j < terms; ++j) {
        for (int k = 0; k < j; ++k) {
            long double s = a[j][k];
            for (int m = 0; m < k; ++m) s -= a[j][m] * a[k][m];
            a[j][k] = s / a[k][k];
        }
        long double d = a[j][j];
        for (int m = 0; m < j; ++m) d -= a[j][m] * a[j][m];
        a[j][j] = sqrtl(d);
    }
    long double x[5];
    for (int j = 0; j < terms; ++j) {
        long double s = b[j];
        for (int m = 0; m < j; ++m) s -= a[j][m] * x[m];
        x[j] = s / a[j][j];
    }
    for (int j = terms - 1; j >= 0; --j) {
        long double s = x[j];
        for (int m = j + 1; m < terms; ++m) s -= a[m][j] * x[m];
        x[j] = s / a[j][j];
    }
    EvenPoly poly;
    poly.terms = terms;
    for (int j = 0; j < terms; ++j) poly.k[j] = static_cast<double>(x[j]);
    return poly;
}

Deviation deviation(const EvenPoly& poly, const Curve& curve, Target target) {
    Deviation worst;
    for (int i = 0; i < check_samples; ++i) {
        double t = sample(i, check_samples);
        double p = eval(poly, t);
        double l = log_v(curve, t);
        double off = p > 0 ? std::fabs(std::log(p) - (target == Target::gain ? -l : l)) / std::numbers::ln2
                           : HUGE_VAL;
        if (!(off <= worst.ev)) {
            worst.ev = off;
            worst.at = t;
        }
    }
    return worst;
}

Rise rise_towards_edge(const Curve& curve) {
    Rise rise;
    double lowest = INFINITY;
    double lowest_at = 0;
    for (int i = 0; i < check_samples; ++i) {
        double t = sample(i, check_samples);
        double e = ev(curve, t);
        if (e < lowest) {
            lowest = e;
            lowest_at = t;
        }
        if (e - lowest > rise.ev) {
            rise.ev = e - lowest;
            rise.from = lowest_at;
        }
    }
    return rise;
}
