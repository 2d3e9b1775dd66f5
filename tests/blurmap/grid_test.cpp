// The fast evaluation against the straightforward one, map by map and bit
// by bit: a float that differs in its last bit may print the same, so the
// maps themselves are compared, not only the files.
#include "blurmap/grid.h"

#include "reference/grid_reference.h"

#include "lens_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using lens_lists::read;

// The first cell where two float maps differ in their bits, or "".
std::string first_difference(const char* name, const float (&got)[Ngrid][Ngrid],
                             const float (&want)[Ngrid][Ngrid]) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            if (std::memcmp(&got[i][j], &want[i][j], sizeof(float)) != 0) {
                char text[120];
                std::snprintf(text, sizeof text, "%s (%d, %d): %.9g against %.9g", name, i, j,
                              static_cast<double>(got[i][j]), static_cast<double>(want[i][j]));
                return text;
            }
        }
    }
    return "";
}

void expect_same_maps(const Maps& got, const Maps& want) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            if (got.id_map[i][j] != want.id_map[i][j]) {
                ADD_FAILURE() << "id_map (" << i << ", " << j << "): " << got.id_map[i][j]
                              << " against " << want.id_map[i][j];
                return;
            }
        }
    }
    EXPECT_EQ(first_difference("bokeh_map", got.bokeh_map, want.bokeh_map), "");
    EXPECT_EQ(first_difference("apert_map", got.apert_map, want.apert_map), "");
    EXPECT_EQ(first_difference("dist_map", got.dist_map, want.dist_map), "");
    EXPECT_EQ(first_difference("advantage_map", got.advantage_map, want.advantage_map), "");
}

TEST(EvaluateGrid, GivesTheReferenceMapsToTheBit) {
    for (const lens_lists::Case& c : lens_lists::differential_cases()) {
        if (c.size > 200) continue;  // the reference takes too long in-process
        SCOPED_TRACE(c.what);
        auto fast_list = read(c.lenses);
        auto reference_list = read(c.lenses);
        double DOF_min = read_DOF_min(c.DOF_min.c_str());
        auto fast = std::make_unique<Maps>();
        auto reference = std::make_unique<Maps>();
        evaluate_grid(DOF_min, *fast_list, *fast);
        evaluate_grid_reference(DOF_min, *reference_list, *reference);
        expect_same_maps(*fast, *reference);
    }
}

// The runner-up of every cell, where a page names it, is the lens of the
// reference's second ranking pass; the maps beside it stay those of the
// evaluation without it.
TEST(EvaluateGrid, NamesTheReferencesRunnerUp) {
    for (const lens_lists::Case& c : lens_lists::differential_cases()) {
        if (c.size > 200) continue;
        SCOPED_TRACE(c.what);
        auto list = read(c.lenses);
        double DOF_min = read_DOF_min(c.DOF_min.c_str());
        auto plain = std::make_unique<Maps>();
        auto fast = std::make_unique<Maps>();
        auto reference = std::make_unique<Maps>();
        auto fast_runner_up = std::make_unique<RunnerUpMap>();
        auto reference_runner_up = std::make_unique<RunnerUpMap>();
        evaluate_grid(DOF_min, *list, *plain);
        evaluate_grid(DOF_min, *list, *fast, *fast_runner_up);
        evaluate_grid_reference(DOF_min, *list, *reference, reference_runner_up.get());
        expect_same_maps(*fast, *plain);
        for (int i = 0; i < Ngrid; ++i) {
            for (int j = 0; j < Ngrid; ++j) {
                const int32_t runner_up = fast_runner_up->runner_up_map[i][j];
                ASSERT_EQ(runner_up, reference_runner_up->runner_up_map[i][j]) << "(" << i << ", " << j << ")";
                // Named exactly where there is an advantage, and never the winner.
                ASSERT_EQ(runner_up >= 0, fast->advantage_map[i][j] != -1.0f) << "(" << i << ", " << j << ")";
                if (runner_up >= 0) {
                    ASSERT_NE(runner_up, fast->id_map[i][j]);
                }
            }
        }
    }
}

}  // namespace
