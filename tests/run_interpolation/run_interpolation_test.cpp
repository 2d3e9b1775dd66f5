// The weights of measured runs for a setting between them, worked by hand
// from the inverse distance to the power 3.5 over (f̂, 4/N, 0.1/d).
#include "run_interpolation/run_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using run_interpolation::Setting;
using run_interpolation::weights;

// A zoom measured at both ends and two f-numbers.
const std::vector<Setting> zoom = {{24, 2.8, 1000}, {24, 5.6, 1000}, {35, 2.8, 1000}, {35, 5.6, 1000}};

TEST(RunInterpolation, FocalRangeIsTheRunsShortestAndLongest) {
    run_interpolation::FocalRange r = run_interpolation::focal_range(zoom);
    EXPECT_EQ(r.min, 24);
    EXPECT_EQ(r.max, 35);
}

TEST(RunInterpolation, DistanceScalesTheFocalLengthAndTakesFourOverNAndATenthOverD) {
    const run_interpolation::FocalRange range{24, 35};
    // Half-way along the zoom: Δf̂ = 0.5; 4/2.8 − 4/4 = 3/7; 0.1/2 − 0.1/1000.
    EXPECT_DOUBLE_EQ(run_interpolation::distance({29.5, 4, 2}, {24, 2.8, 1000}, range),
                     std::sqrt(0.25 + (4 / 2.8 - 1) * (4 / 2.8 - 1) + (0.05 - 0.0001) * (0.05 - 0.0001)));
    // A distance of 0 is not known: the database's 1000 m.
    EXPECT_EQ(run_interpolation::distance({24, 4, 0}, {24, 4, 1000}, range), 0);
    // A prime (min = max) counts its focal length in millimetres.
    EXPECT_DOUBLE_EQ(run_interpolation::distance({50.5, 4, 1000}, {50, 4, 1000}, {50, 50}), 0.5);
}

TEST(RunInterpolation, WeightsAreTheInverseDistanceToThePower3Point5) {
    // f/4 between f/2.8 and f/5.6 at 29.5 mm, half-way along the zoom:
    // to the f/2.8 runs Δ(4/N) = 1 − 4/2.8 = −3/7, to the f/5.6 runs
    // 1 − 4/5.6 = 2/7; Δf̂ = ±0.5 to every run.
    const Setting photo{29.5, 4, 1000};
    run_interpolation::Weights w = weights(zoom, photo, run_interpolation::focal_range(zoom));
    const double near = std::pow(0.25 + 4.0 / 49, -1.75), far = std::pow(0.25 + 9.0 / 49, -1.75);
    const double total = 2 * near + 2 * far;
    ASSERT_EQ(w.weight.size(), 4u);
    EXPECT_NEAR(w.weight[0], far / total, 1e-15);
    EXPECT_NEAR(w.weight[1], near / total, 1e-15);
    EXPECT_NEAR(w.weight[2], far / total, 1e-15);
    EXPECT_NEAR(w.weight[3], near / total, 1e-15);
    EXPECT_TRUE(w.covered);
    EXPECT_EQ(w.nearest, 1u);  // the first of the two nearest
    EXPECT_DOUBLE_EQ(w.nearest_distance, std::sqrt(0.25 + 4.0 / 49));
}

TEST(RunInterpolation, ARunAtTheSettingIsTakenAsItIs) {
    for (const Setting& s : {Setting{35, 2.8, 1000}, Setting{35, 2.8, 1001}}) {
        run_interpolation::Weights w = weights(zoom, s, {24, 35});
        EXPECT_EQ(w.weight, (std::vector<double>{0, 0, 1, 0})) << s.distance;
        EXPECT_TRUE(w.covered);
    }
    // 0.001 away is no longer the run itself: 0.1/d = 0.0001 + 0.001.
    run_interpolation::Weights w = weights(zoom, {35, 2.8, 0.1 / 0.0011}, {24, 35});
    EXPECT_GT(w.weight[2], 0.99);
    EXPECT_LT(w.weight[2], 1);
}

TEST(RunInterpolation, CoveredUpToADistanceOfOneFromTheNearestRun) {
    struct Case {
        Setting setting;
        bool covered;
    };
    const Case cases[] = {
        {{24, 5.6 / 1.1, 1000}, true},
        {{24, 22, 1000}, true},     // 4/22 lies 0.53 short of 4/5.6
        {{24, 1.2, 1000}, false},   // 4/1.2 lies 1.90 beyond 4/2.8
        {{24, 2, 1000}, true},      // 0.57 beyond
        {{24, 2.8, 0.09}, false},   // 0.1/0.09 − 0.0001 = 1.11
        {{35, 5.6, 0.1}, true},     // 0.9999
        {{59, 5.6, 1000}, false},   // 24 mm past the long end: Δf̂ = 2.2
    };
    for (const Case& c : cases) {
        run_interpolation::Weights w = weights(zoom, c.setting, {24, 35});
        EXPECT_EQ(w.covered, c.covered) << c.setting.focal << " mm f/" << c.setting.f_number << " " << c.setting.distance
                                        << " m: " << w.nearest_distance;
    }
}

TEST(RunInterpolation, RunsInOrderOfDistance) {
    EXPECT_EQ(run_interpolation::by_distance(zoom, {34, 5, 1000}, {24, 35}), (std::vector<std::size_t>{3, 2, 1, 0}));
}

}  // namespace
