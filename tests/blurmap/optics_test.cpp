#include "blurmap/optics.h"

#include "reference/grid_reference.h"

#include <gtest/gtest.h>

namespace {

// The axes of the program and of the reference, against values worked out
// apart from both in 40-digit decimal arithmetic (Python's decimal module):
// L_i = 0.1 * 10^(i/299 * log10 31.6), S_j = 10^(2j/299).
TEST(GridAxes, RunFromEndToEndInEqualRatios) {
    const struct {
        int index;
        double L, S;
    } cases[] = {
        {0, 0.1, 1.0},  // both exact
        {95, 0.29956371435041554057, 4.3196792973341734048},
        {150, 0.56539423931583011647, 10.077306820944612392},
        {259, 1.9909486004268034424, 54.005932785423717657},
        {299, 3.1600000000000000059, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_DOUBLE_EQ(L_of_row(c.index), c.L);
        EXPECT_DOUBLE_EQ(S_of_col(c.index), c.S);
        EXPECT_EQ(L_reference(c.index), L_of_row(c.index));
        EXPECT_EQ(S_reference(c.index), S_of_col(c.index));
    }
    EXPECT_EQ(L_of_row(0), 0.1);
    EXPECT_EQ(S_of_col(0), 1.0);
    EXPECT_EQ(S_of_col(299), 100.0);
}

}  // namespace
