// The fall-off a form carries as a function of the normalised radius t
// (0 at the centre, 1 at the corner, the half-diagonal): one channel's
// fitted curve, or a weighted sum of several (the luminance of the colours,
// a setting between measured runs), and the even polynomials in t that the
// exported forms carry in its place.
#pragma once

#include "vignexport/params.h"

#include <vector>

// One channel's fitted polynomial: ln V(t) = f(t · radius) − c₁.
struct Fit {
    int Npoly = 0;
    double coef[Ncoef_max] = {};  // factor of r^k, r the radius of the measurements
    double radius = 1;            // the r of the measurements at t = 1
};

// V(t) = (Σ weight · V_fit(t))^strength over the terms.  The relative
// illuminations add linearly, as light does: the luminance of a white
// field is the weighted sum of its colours, and the lens database
// interpolates V, not its logarithm.  The strength scales the correction
// in stops.
struct Curve {
    struct Term {
        Fit fit;
        double weight = 1;
    };
    std::vector<Term> terms;
    double strength = 1;
};

// The fit of `channel` (1..4) with `radius` as the corner, and the curve
// of that fit alone.
Fit channel_fit(const Params& params, int channel, double radius);
Curve channel_curve(const Params& params, int channel, double radius);
Curve curve_of(const Fit& fit);

// Σ weight[c] · V_c over red, green and blue (channels 1..3), each V 1 at
// the centre: the luminance for weights that sum to 1.
Curve luminance_curve(const Params& params, double radius, const double weight[3]);

// Σ weight_i · V_i(t) of curves of strength 1.
Curve blend(const std::vector<Curve>& curves, const std::vector<double>& weights);

// `curve` with t = 1 at `scale` of its corner: the same lens over a frame
// whose half-diagonal is `scale` of the measured one.
Curve in_frame(Curve curve, double scale);

// Ends the run, naming `what`, when `curve` is not a positive illumination
// within ±max_stops over 0 ≤ t ≤ 1 (a luminance of negative weights can
// go below zero).
void check_curve(const Curve& curve, const char* what);

// Ends the run, naming the file and the channel, when a fitted channel's
// curve goes beyond ±max_stops anywhere over 0 ≤ t ≤ 1, or is not a number
// there: no lens darkens or brightens its frame so, and past it the gains
// no longer fit a float.
void check_curves(const Params& params, double radius);
inline constexpr double max_stops = 30;

// ln V(t) = f(t · radius) − c₁: the logarithm of the relative illumination.
double log_v(const Fit& fit, double t);
double log_v(const Curve& curve, double t);

// log₂ V(t): the fall-off in stops, negative where the frame is darker
// than its centre.
double ev(const Curve& curve, double t);

// 1 + k₁t² + k₂t⁴ + … : the pa vignetting model of lensfun and hugin
// (terms 3), or the gain of DNG's FixVignetteRadial (terms 5).
struct EvenPoly {
    int terms = 0;
    double k[5] = {};
};

double eval(const EvenPoly& poly, double t);

// What an even polynomial stands for: the illumination V (lensfun, hugin)
// or the gain 1/V that corrects it (FixVignetteRadial).
enum class Target { illumination, gain };

// Fits `terms` (1..5) coefficients of 1 + Σ kᵢt²ⁱ to the target of `curve`
// over evenly spaced t in [0, 1], weighting each point by 1/target²: the
// residual is then the relative error of the correction, which is its
// error in stops times ln 2, so the fit keeps the stops small everywhere
// rather than the brightness in the bright middle.
EvenPoly fit_even(const Curve& curve, int terms, Target target);

struct Deviation {
    double ev = 0;  // largest |log₂(poly / target)|, infinite where poly ≤ 0
    double at = 0;  // the t where it is largest
};

// How far `poly` strays from the target of `curve` over 0 ≤ t ≤ 1, in stops.
Deviation deviation(const EvenPoly& poly, const Curve& curve, Target target);

// The largest rise of the curve in stops from a point to one farther out,
// over 0 ≤ t ≤ 1, and where it runs: zero for a fall-off that never turns
// upwards.
struct Rise {
    double ev = 0;
    double from = 0, to = 0;
};
Rise rise_towards_edge(const Curve& curve);

// Evenly spaced sample points of [0, 1] for the fits and the checks.
inline constexpr int fit_samples = 257;
inline constexpr int check_samples = 2001;
