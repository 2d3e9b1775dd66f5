// The f-numbers that a profile's settings leave to no correction of the
// lens database, and the settings that close the gap.
#include "vignprofile/coverage.h"

#include <gtest/gtest.h>

namespace {

Setting at(const char* lens, double focal, double aperture, double distance = 0) {
    return Setting{Lens{"Maker", lens, "", 1}, focal, aperture, distance, {}, {}};
}

TEST(Coverage, NamesTheFNumbersToAdd) {
    const struct {
        const char* what;
        std::vector<Setting> settings;
        std::vector<std::string> warnings;
    } cases[] = {
        // 4/N: 2.86 and 0.71, more than twice the cut-off of 1 apart.
        {"f/1.4 and f/5.6",
         {at("Prime", 35, 1.4), at("Prime", 35, 5.6)},
         {"Prime at 35 mm: photographs from f/2.2 to f/2.3 get no correction from the lens database, which corrects "
          "only within 1 of a measured setting (in its measure of focal length, 4/N and 0.1/d): add f/2.2 at 35 mm"}},
        {"f/1.4, f/2.8 and f/5.6", {at("Prime", 35, 1.4), at("Prime", 35, 2.8), at("Prime", 35, 5.6)}, {}},
        // f/1 to f/16: 4/N from 4 to 0.25, uncovered from 3 to 1.25; f/1.8
        // at 2.22 closes it.
        {"f/1 and f/16",
         {at("Fast", 50, 1), at("Fast", 50, 16)},
         {"Fast at 50 mm: photographs from f/1.3 to f/3.2 get no correction from the lens database, which corrects "
          "only within 1 of a measured setting (in its measure of focal length, 4/N and 0.1/d): add f/1.8 at 50 mm"}},
        // Another focal length's run covers it: 35 mm lies 0.42 of the
        // range from 24 mm.
        {"a neighbouring focal length",
         {at("Zoom", 24, 1.4), at("Zoom", 24, 5.6), at("Zoom", 35, 2.2), at("Zoom", 50, 8)},
         {}},
        // Two lenses are two profiles: neither covers the other.
        {"another lens",
         {at("A", 35, 1.4), at("A", 35, 5.6), at("B", 35, 2.2)},
         {"A at 35 mm: photographs from f/2.2 to f/2.3 get no correction from the lens database, which corrects "
          "only within 1 of a measured setting (in its measure of focal length, 4/N and 0.1/d): add f/2.2 at 35 mm"}},
        {"focused near",
         {at("Macro", 100, 1.4, 0.3), at("Macro", 100, 22, 0.3)},
         {"Macro at 100 mm focused at 0.3 m: photographs from f/2.2 to f/3.4 get no correction from the lens "
          "database, which corrects only within 1 of a measured setting (in its measure of focal length, 4/N and "
          "0.1/d): add f/2.5 at 100 mm focused at 0.3 m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(coverage_warnings(c.settings), c.warnings);
    }
}

TEST(Coverage, NominalFNumbers) {
    EXPECT_EQ(nominal_f_number(5.656854), 5.6);
    EXPECT_EQ(nominal_f_number(2.2), 2.2);
    EXPECT_EQ(nominal_f_number(0.7), 1);
    EXPECT_EQ(nominal_f_number(100), 64);
}

}  // namespace
