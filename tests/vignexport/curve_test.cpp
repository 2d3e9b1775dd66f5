// The numerics behind the exported forms: the weighted even-power fits, the
// gain-map grid, and the condition estimate of shadecurve's normal equations.
#include "vignexport/curve.h"
#include "vignexport/dng_opcodes.h"
#include "vignexport/measurements.h"
#include "vignexport/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

Curve even_curve(double a, double b, double c = 0) {
    Fit fit;
    fit.Npoly = 7;
    fit.coef[0] = 8;
    fit.coef[2] = a;
    fit.coef[4] = b;
    fit.coef[6] = c;
    return curve_of(fit);
}

TEST(EvenFit, KeepsTheCorrectionWithinStopsOfTheCurve) {
    struct Case {
        const char* what;
        Curve curve;
        double corner_ev;  // the fall-off, for the record
        double pa_limit;   // three pa terms
    };
    // ln V = a r² + b r⁴ + c r⁶; the pa model is a polynomial in V, so the
    // steeper the fall-off, the harder it follows.
    const Case cases[] = {
        {"a gentle fall-off", even_curve(-0.3, -0.05), 0.505, 0.001},
        {"1.4 EV", even_curve(-0.75, -0.22), 1.40, 0.002},
        {"1.5 EV", even_curve(-0.8, -0.25), 1.51, 0.002},
        {"a lens whose fall-off steepens at the edge", even_curve(-0.3, 0, -0.7), 1.44, 0.012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(-ev(c.curve, 1), c.corner_ev, 0.005);
        EvenPoly pa = fit_even(c.curve, 3, Target::illumination);
        EXPECT_LT(deviation(pa, c.curve, Target::illumination).ev, c.pa_limit);
        // Five terms of the gain follow every one of them within 0.005 EV.
        EvenPoly radial = fit_even(c.curve, 5, Target::gain);
        EXPECT_LT(deviation(radial, c.curve, Target::gain).ev, 0.005);
    }
}

TEST(EvenFit, LeavesAFlatFieldAlone) {
    Fit one;
    one.Npoly = 1;
    const Curve flat = curve_of(one);
    for (Target target : {Target::illumination, Target::gain}) {
        EvenPoly poly = fit_even(flat, target == Target::gain ? 5 : 3, target);
        for (double k : poly.k) EXPECT_EQ(k, 0);
        EXPECT_EQ(deviation(poly, flat, target).ev, 0);
    }
}

TEST(GainMapGrid, IsTheCoarsestThatStaysWithinTheTolerance) {
    Params params;
    params.Npoly = 5;
    for (int c = 0; c < 4; ++c) {
        params.coef[c][2] = -0.8 * (0.95 + 0.05 * c);
        params.coef[c][4] = -0.25;
        params.fitted[c] = true;
    }
    ImageSize size{6000, 4000};
    const Curve colours[3] = {channel_curve(params, 1, 1), channel_curve(params, 2, 1), channel_curve(params, 3, 1)};
    std::vector<GainMap> maps = gain_maps(colours, size, "RGGB", gain_map_tolerance);
    ASSERT_EQ(maps.size(), 4u);
    double worst = 0;
    for (const GainMap& map : maps) worst = std::max(worst, gain_map_deviation(map, channel_curve(params, map.channel, 1), size).ev);
    EXPECT_LE(worst, gain_map_tolerance);
    // One cell fewer on the long side would not do.
    std::vector<GainMap> coarser = gain_maps(colours, size, "RGGB", worst * 1.5);
    EXPECT_LT(coarser[0].points_h, maps[0].points_h);
    // Spaced alike in pixels across and down: 3 cells across for 2 down.
    EXPECT_LE(std::fabs((maps[0].points_h - 1) - 1.5 * (maps[0].points_v - 1)), 1.5);
}

TEST(NormalCondition, MatchesTheGramMatrixByHand) {
    // Radii 0 and 1, the basis 1, r: the Gram matrix [[2, 1], [1, 1]] has the
    // eigenvalues (3 ± √5) / 2.
    EXPECT_NEAR(normal_condition({0, 1}, 2, false), (3 + std::sqrt(5.0)) / (3 - std::sqrt(5.0)), 1e-12);
    // Even powers only: 1 and r² over 0, 1, 2: [[3, 5], [5, 17]].
    double trace = 20, det = 3 * 17 - 25;
    double root = std::sqrt(trace * trace / 4 - det);
    EXPECT_NEAR(normal_condition({0, 1, 2}, 3, true), (trace / 2 + root) / (trace / 2 - root), 1e-9);
    // Fewer distinct radii than coefficients cannot fix them.
    EXPECT_EQ(normal_condition({0.5, 0.5, 0.5}, 2, false), INFINITY);
    EXPECT_EQ(normal_condition({0.5}, 2, false), INFINITY);
}

}  // namespace
