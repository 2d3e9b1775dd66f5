#include "reference/grid_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

struct LensData {
    const char* name;
    double focal_mm, fnum_min, fnum_max;
};

std::unique_ptr<LensList> make_list(double crop_factor, std::initializer_list<LensData> data) {
    auto list = std::make_unique<LensList>();
    list->crop_factor = crop_factor;
    for (const LensData& s : data) {
        Lens& lens = list->lenses[list->lens_count];
        std::strcpy(lens.name, s.name);
        lens.number = list->lens_count;
        lens.focal = s.focal_mm / 1000;
        lens.fnum_min = s.fnum_min;
        lens.fnum_max = s.fnum_max;
        ++list->lens_count;
    }
    return list;
}

std::unique_ptr<Maps> evaluate(double DOF_min, LensList& list) {
    auto maps = std::make_unique<Maps>();
    evaluate_grid_reference(DOF_min, list, *maps);
    return maps;
}

struct Cell {
    int i, j;
    int id;
    double bokeh, apert, dist, advantage;
};

void expect_cell(const Maps& maps, const Cell& c) {
    SCOPED_TRACE(testing::Message() << "cell (" << c.i << ", " << c.j << ")");
    EXPECT_EQ(maps.id_map[c.i][c.j], c.id);
    EXPECT_FLOAT_EQ(maps.bokeh_map[c.i][c.j], static_cast<float>(c.bokeh));
    EXPECT_FLOAT_EQ(maps.apert_map[c.i][c.j], static_cast<float>(c.apert));
    EXPECT_FLOAT_EQ(maps.dist_map[c.i][c.j], static_cast<float>(c.dist));
    EXPECT_FLOAT_EQ(maps.advantage_map[c.i][c.j], static_cast<float>(c.advantage));
}

// The reference values below were worked out apart from this program, from
// the thin-lens formulas in 40-digit decimal arithmetic (Python's decimal
// module): L_i = 0.1 * 10^(i/299 * log10 31.6), S_j = 10^(2j/299),
// dist = (L/frame + 1) f, the f-number that gives the total depth of field
// (sqrt(D^2 + d^2) - d) / (D coc (d - f) / f^2), and the blur disc
// S/(S + d) f^2 / N / (d - f) / coc.

TEST(EvaluateGridReference, CellsMatchTheThinLensFormulas) {
    // Full frame, DOF_min 0.1 m. Rows 0 and 40: neither lens can stop down
    // far enough (they would need f/74.7 and f/76.4, f/32.6 and f/32.9).
    // Row 60: only the 50 mm reaches it (f/21.2; the 85 mm needs f/21.4).
    auto list = make_list(1.0, {{"A50", 50, 1.8, 22}, {"B85", 85, 1.4, 16}});
    auto maps = evaluate(0.1, *list);
    const Cell cells[] = {
        {0, 0, 0, -1, -1, -1, -1},
        {40, 123, 0, -1, -1, -1, -1},
        {60, 0, 0, 6.4350878217768397, 21.196245841373507, 0.46658086202474952, -1},
        // Both stopped down to the needed f-number; the 85 mm leads.
        {150, 200, 1, 38.117235294771156, 2.879154764719333, 2.087437930910232,
         1.636974000670524},
        // Both wide open: the needed f-number is below their widest.
        {299, 299, 1, 13.813053270337862, 1.4, 11.276666666666669, 2.0945091813198333},
        {299, 0, 1, 1.2520259498335291, 1.4, 11.276666666666669, 1.2520259498335291 / 0.92126840233633633},
    };
    for (const Cell& c : cells) expect_cell(*maps, c);
    // The working values of a lens do not depend on S: the whole row 0 is
    // empty.
    for (int j = 0; j < Ngrid; ++j) EXPECT_EQ(maps->bokeh_map[0][j], -1.0f) << j;
}

TEST(EvaluateGridReference, CropFactorScalesTheCircleOfConfusionAndTheFrame) {
    // APS-C (1.5), DOF_min 0.3 m, cell (200, 100): the 50 mm must stop down
    // to f/1.859, the 135 mm is wide open at f/2.
    auto list = make_list(1.5, {{"A50", 50, 1.8, 22}, {"C135", 135, 2, 22}});
    auto maps = evaluate(0.3, *list);
    expect_cell(*maps, {200, 100, 1, 18.807553727527836, 2, 8.6336307071820322,
                        1.4836790612590083});
}

TEST(EvaluateGridReference, WithoutDepthOfFieldEveryLensWorksWideOpen) {
    // DOF_min 0 asks for nothing; a negative one asks for less than nothing.
    for (double DOF_min : {0.0, -0.5}) {
        SCOPED_TRACE(DOF_min);
        auto list = make_list(1.0, {{"A50", 50, 1.8, 2}, {"B85", 85, 1.4, 1.4}});
        auto maps = evaluate(DOF_min, *list);
        for (int i : {0, 150, 299}) {
            for (int j : {0, 299}) {
                float apert = maps->apert_map[i][j];
                EXPECT_EQ(apert, maps->id_map[i][j] == 0 ? 1.8f : 1.4f) << i << " " << j;
                EXPECT_GT(maps->advantage_map[i][j], 0.0f);
            }
        }
    }
}

TEST(EvaluateGridReference, EqualFiguresGoToTheLowerNumberedLens) {
    auto list = make_list(1.0, {{"C35", 35, 1.4, 16}, {"X85", 85, 1.4, 16}, {"Y85", 85, 1.4, 16}});
    auto maps = evaluate(0.1, *list);
    for (int i : {150, 299}) {
        for (int j : {0, 150, 299}) {
            EXPECT_EQ(maps->id_map[i][j], 1);
            EXPECT_EQ(maps->advantage_map[i][j], 1.0f);  // the twin is the runner-up
        }
    }
}

TEST(EvaluateGridReference, WithoutARunnerUpThereIsNoAdvantage) {
    // One lens: the second pass takes it again, with its figure now -1.
    auto single = make_list(1.0, {{"B85", 85, 1.4, 16}});
    auto maps = evaluate(0.1, *single);
    for (int i : {0, 150, 299}) {
        EXPECT_EQ(maps->id_map[i][299], 0);
        EXPECT_EQ(maps->advantage_map[i][299], -1.0f);
    }
    EXPECT_FLOAT_EQ(maps->bokeh_map[299][299], 13.813053270337862f);

    // A blank lens (all zero) has a figure that is not a number and never
    // wins; the second pass finds no figure at all and counts as lens 0
    // with nothing to show.
    auto blank = make_list(1.0, {{"", 0, 0, 0}, {"B85", 85, 1.4, 16}});
    maps = evaluate(0.1, *blank);
    expect_cell(*maps, {299, 299, 1, 13.813053270337862, 1.4, 11.276666666666669, -1});

    auto only_blank = make_list(1.0, {{"", 0, 0, 0}});
    maps = evaluate(0.1, *only_blank);
    expect_cell(*maps, {150, 150, 0, -1, -1, -1, -1});
}

}  // namespace
