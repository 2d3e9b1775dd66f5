// A depth of field with its unit, as --dof and the page's field read it.
#include "blurmap-page/depth_of_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DepthOfField, ReadsANumberAndAUnit) {
    const struct {
        const char* text;
        bool read;
        double metres;
    } cases[] = {
        {"0.1", true, 0.1},
        {"0.1m", true, 0.1},
        {"0.1 m", true, 0.1},
        // Division keeps a whole number of centimetres the double of its
        // text in metres: 10 / 100 is 0.1, where 10 * 0.01 is not.
        {"10cm", true, 0.1},
        {"10 cm", true, 0.1},
        {"100mm", true, 0.1},
        {"2.5 cm", true, 0.025},
        {"1ft", true, 0.3048},
        {"4in", true, 4 * 0.0254},
        {"0", true, 0},
        {"-0.1", true, -0.1},  // blurmap takes it, and so may a run
        {"1e-1", true, 0.1},
        {"", false, 0},
        {"m", false, 0},
        {"cm", false, 0},
        {" 0.1", false, 0},
        {"0.1 ", false, 0},
        {"0.1  m", true, 0.1},
        {"0.1km", false, 0},
        {"0.1 yd", false, 0},
        {"0.1mm ", false, 0},
        {"0,1", false, 0},
        {"inf", false, 0},
        {"nan m", false, 0},
        {"0x1p-3", false, 0},
        {"1e400", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double metres = 42;
        EXPECT_EQ(read_depth_of_field(c.text, metres), c.read);
        EXPECT_EQ(metres, c.read ? c.metres : 42);
    }
}

}  // namespace
