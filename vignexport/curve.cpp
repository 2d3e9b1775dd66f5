/*
 * Builds curves from the fitted coefficients, evaluates them in logarithms, and replaces them by
 * even polynomials for export. channel_fit copies one channel out of Params; the builders after it
 * wrap such fits as weighted terms of a Curve. The evaluations all go through log_v, so ev, the
 * checks and the fitting agree on what a curve means. fit_even samples a curve and calls
 * solve_even repeatedly, and deviation then measures the result on a denser grid. fit_even does
 * not test its samples, which must be positive and finite, so a curve belongs through check_curve
 * or check_curves first. No state is kept between calls.
 */
#include "vignexport/curve.h"

#include "common/report.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// `channel` counts from 1 and is not tested here: 0, which the command line uses for the
// luminance, must be resolved by the caller.
Fit channel_fit(const Params& params, int channel, double radius) {
    Fit fit;
    fit.Npoly = params.Npoly;
    for (int k = 0; k < params.Npoly; ++k) fit.coef[k] = params.coef[channel - 1][k];
    fit.radius = radius;
    return fit;
}

// The weight of exactly 1 matters: log_v then returns the polynomial itself, with no trip through
// exp and log.
Curve curve_of(const Fit& fit) {
    Curve curve;
    curve.terms.push_back(Curve::Term{fit, 1});
    return curve;
}

Curve channel_curve(const Params& params, int channel, double radius) {
    return curve_of(channel_fit(params, channel, radius));
}

// The weights are used as given, not normalised: if they sum to s, V at the centre is s rather
// than 1.
Curve luminance_curve(const Params& params, double radius, const double weight[3]) {
    Curve curve;
    for (int c = 1; c <= 3; ++c) curve.terms.push_back(Curve::Term{channel_fit(params, c, radius), weight[c - 1]});
    return curve;
}

// Needs a weight for each curve. Terms of weight 0 are dropped, so blending two single-fit curves
// with weights 1 and 0 leaves one term of weight 1, which log_v evaluates exactly. The strengths
// of the inputs are not carried over; the result has strength 1.
Curve blend(const std::vector<Curve>& curves, const std::vector<double>& weights) {
    Curve out;
    for (std::size_t i = 0; i < curves.size(); ++i)
        for (const Curve::Term& term : curves[i].terms)
            if (weights[i] != 0) out.terms.push_back(Curve::Term{term.fit, term.weight * weights[i]});
    return out;
}

// Scaling the radius is enough, since a fit is evaluated at t · radius: with radius 1 and scale
// 0.8, t = 1 reads the polynomial at r = 0.8.
Curve in_frame(Curve curve, double scale) {
    for (Curve::Term& term : curve.terms) term.fit.radius *= scale;
    return curve;
}

void check_curve(const Curve& curve, const char* what) {
    for (int i = 0; i < check_samples; ++i) {
        double t = static_cast<double>(i) / (check_samples - 1);
        double e = ev(curve, t);
        // Written as a negated ≤ so that NaN, which compares false with everything, is refused
        // too. A weighted sum below zero arrives here as NaN, a sum of exactly zero as minus
        // infinity.
        if (!(std::fabs(e) <= max_stops))
            fail("%s is %s at r = %.3g of the corner: not a fall-off that a profile can hold", what,
                 std::isnan(e) ? "not a positive illumination" : "beyond 30 EV", t);
    }
}

void check_curves(const Params& params, double radius) {
    for (int c = 1; c <= Nchannels; ++c) {
        if (!params.fitted[c - 1]) continue;
        Curve curve = channel_curve(params, c, radius);
        for (int i = 0; i < check_samples; ++i) {
            double t = static_cast<double>(i) / (check_samples - 1);
            double e = ev(curve, t);
            // Must come before the range test, which NaN would also fail, with a message giving it
            // a sign and a size it does not have.
            if (std::isnan(e))
                fail("%s: %s is not a number at r = %.3g of the corner: the arithmetic of its coefficients "
                     "overflows", params.file.c_str(), channel_name(c), t);
            if (!(std::fabs(e) <= max_stops))
                fail("%s: %s goes past %c%g EV at r = %.3g of the corner: not a fall-off that a profile can hold",
                     params.file.c_str(), channel_name(c), e < 0 ? '-' : '+', max_stops, t);
        }
    }
}

double log_v(const Fit& fit, double t) {
    long double r = static_cast<long double>(t) * static_cast<long double>(fit.radius);
    long double sum = 0;
    // Horner's scheme, stopping at k = 1: leaving out coef[0] is what makes ln V zero at the
    // centre. With Npoly = 3 it gives (coef[2] · r + coef[1]) · r.
    for (int k = fit.Npoly - 1; k >= 1; --k) sum = (sum + static_cast<long double>(fit.coef[k])) * r;
    return static_cast<double>(sum);
}

// ln Σ wᵢ exp(lᵢ), taken about the largest lᵢ so that no exponential
// overflows; a single term of weight 1 gives its lᵢ exactly.
double log_v(const Curve& curve, double t) {
    if (curve.terms.empty()) return 0;
    if (curve.terms.size() == 1 && curve.terms[0].weight == 1) return curve.strength * log_v(curve.terms[0].fit, t);
    // Up to 64 terms stay on the stack, which spares an allocation at each sample point.
    double l[64];
    std::vector<double> many;
    double* logs = l;
    if (curve.terms.size() > 64) {
        many.resize(curve.terms.size());
        logs = many.data();
    }
    double top = -HUGE_VAL;
    for (std::size_t i = 0; i < curve.terms.size(); ++i) {
        logs[i] = log_v(curve.terms[i].fit, t);
        top = std::max(top, logs[i]);
    }
    double sum = 0;
    for (std::size_t i = 0; i < curve.terms.size(); ++i) sum += curve.terms[i].weight * std::exp(logs[i] - top);
    // For logarithms −1 and −2 with weights 0.5 each, top is −1, the sum 0.5 + 0.5 · e⁻¹ = 0.684,
    // and the result −1 + ln 0.684 = −1.380.
    return curve.strength * (top + std::log(sum));
}

double ev(const Curve& curve, double t) { return log_v(curve, t) / std::numbers::ln2; }

double eval(const EvenPoly& poly, double t) {
    long double t2 = static_cast<long double>(t) * static_cast<long double>(t);
    long double sum = 0;
    // k[0] belongs to t², so each pass multiplies by t² after adding, and the constant 1 stays
    // outside the sum.
    for (int i = poly.terms - 1; i >= 0; --i) sum = (sum + static_cast<long double>(poly.k[i])) * t2;
    return static_cast<double>(1 + sum);
}

namespace {

double target_value(const Curve& curve, Target target, double t) {
    double l = log_v(curve, t);
    return std::exp(target == Target::gain ? -l : l);
}

double sample(int i, int n) { return static_cast<double>(i) / (n - 1); }

// Weighted linear least squares by the normal equations, in extended
// precision: at most five even powers of t over [0, 1] keep the matrix's
// condition near 1e8, far inside the 1e19 that long double resolves, and a
// Cholesky factor needs no pivoting on a positive definite matrix.  The
// rows are the relative residuals (1 + Σ kⱼt²ʲ − y) / y, each scaled by
// `weight`.
EvenPoly solve_even(const double* y, const double* weight, int terms) {
    long double a[5][5] = {};
    long double b[5] = {};
    for (int i = 0; i < fit_samples; ++i) {
        double t = sample(i, fit_samples);
        long double scale = static_cast<long double>(weight[i]) / static_cast<long double>(y[i]);
        long double row[5];
        long double power = 1;
        for (int j = 0; j < terms; ++j) {
            power *= static_cast<long double>(t) * static_cast<long double>(t);
            row[j] = power * scale;
        }
        // The constant term is fixed at 1, so only y − 1 is left to fit. At t = 0 the row is all
        // zeros and that sample has no influence.
        long double rhs = static_cast<long double>(y[i] - 1) * scale;
        for (int j = 0; j < terms; ++j) {
            b[j] += row[j] * rhs;
            for (int k = 0; k <= j; ++k) a[j][k] += row[j] * row[k];
        }
    }
    // Factors a = L·Lᵀ in place. Only the lower triangle was filled above, and only that is read
    // from here on.
    for (int j = 0; j < terms; ++j) {
        for (int k = 0; k < j; ++k) {
            long double sum = a[j][k];
            for (int m = 0; m < k; ++m) sum -= a[j][m] * a[k][m];
            a[j][k] = sum / a[k][k];
        }
        long double d = a[j][j];
        for (int m = 0; m < j; ++m) d -= a[j][m] * a[j][m];
        a[j][j] = sqrtl(d);
    }
    // Forward substitution solves L·z = b, leaving z in x; the loop after it solves Lᵀ·x = z from
    // the last row up, reading a[m][j] as the transpose.
    long double x[5];
    for (int j = 0; j < terms; ++j) {
        long double sum = b[j];
        for (int m = 0; m < j; ++m) sum -= a[j][m] * x[m];
        x[j] = sum / a[j][j];
    }
    for (int j = terms - 1; j >= 0; --j) {
        long double sum = x[j];
        for (int m = j + 1; m < terms; ++m) sum -= a[m][j] * x[m];
        x[j] = sum / a[j][j];
    }
    EvenPoly poly;
    poly.terms = terms;
    for (int j = 0; j < terms; ++j) poly.k[j] = static_cast<double>(x[j]);
    return poly;
}

}  // namespace

// Least squares of the relative error first; then Lawson's iteration
// towards the smallest largest error: each point's weight grows with its
// residual, so the fit gives up a little where it is close for the places
// where it strays.  The best of the passes by its largest error is kept,
// so the result is never worse than the plain weighted fit.
EvenPoly fit_even(const Curve& curve, int terms, Target target) {
    constexpr int passes = 40;
    double y[fit_samples], weight[fit_samples];
    for (int i = 0; i < fit_samples; ++i) {
        y[i] = target_value(curve, target, sample(i, fit_samples));
        weight[i] = 1;
    }
    EvenPoly best;
    double best_error = HUGE_VAL;
    for (int pass = 0; pass < passes; ++pass) {
        EvenPoly poly = solve_even(y, weight, terms);
        double largest = 0, total = 0;
        double error[fit_samples];
        for (int i = 0; i < fit_samples; ++i) {
            double p = eval(poly, sample(i, fit_samples));
            // The logarithm of the ratio counts errors up and down alike in stops; a polynomial at
            // or below zero has no logarithm and counts as infinitely wrong.
            error[i] = p > 0 ? std::fabs(std::log(p / y[i])) : HUGE_VAL;
            largest = std::max(largest, error[i]);
        }
        if (!(largest < best_error)) {
            // Passes need not improve steadily, so a slightly worse one is tolerated: with a best
            // of 0.010, 0.014 carries on and 0.016 stops.
            if (pass > 0 && !(largest <= best_error * 1.5)) break;
        } else {
            best = poly;
            best_error = largest;
        }
        // The update divides by `largest`: zero means an exact fit with nothing to improve, and
        // infinity would turn weights into NaN.
        if (!(largest > 0) || !std::isfinite(largest)) break;
        // Lawson's update: w ← w·|e|, with the weight as the square root of
        // what multiplies the squared residual.
        for (int i = 0; i < fit_samples; ++i) {
            weight[i] *= std::sqrt(error[i] / largest);
            total += weight[i];
        }
        if (!(total > 0)) break;
        // Rescales the weights to a mean of 1, so they do not shrink from pass to pass. The small
        // addition keeps a point of zero error from being stuck at weight 0, as the update only
        // multiplies.
        for (int i = 0; i < fit_samples; ++i) weight[i] = weight[i] / total * fit_samples + 1e-12;
    }
    return best;
}

Deviation deviation(const EvenPoly& poly, const Curve& curve, Target target) {
    Deviation worst;
    for (int i = 0; i < check_samples; ++i) {
        double t = sample(i, check_samples);
        double p = eval(poly, t);
        double l = log_v(curve, t);
        // Compares logarithms directly, the gain's being −l, so the target itself is never
        // exponentiated.
        double off = p > 0 ? std::fabs(std::log(p) - (target == Target::gain ? -l : l)) / std::numbers::ln2
                           : HUGE_VAL;
        if (!(off <= worst.ev)) {
            worst.ev = off;
            worst.at = t;
        }
    }
    return worst;
}

// One pass suffices by keeping the lowest value so far, which always lies nearer the centre than
// the current point. For stops 0, −1, −0.8, −2, −1.9 the answer is 0.2, from the second point to
// the third; the later, deeper minimum only yields 0.1.
Rise rise_towards_edge(const Curve& curve) {
    Rise rise;
    double lowest = HUGE_VAL;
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
            rise.to = t;
        }
    }
    return rise;
}
