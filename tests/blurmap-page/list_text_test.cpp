// Lens lines that blurmap reads back as the values they were made from.
#include "blurmap-page/list_text.h"

#include "blurmap/lens_list.h"

#include "lens_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

using lens_lists::read;

// Compares the bytes because == is wrong for a round trip at both ends: it calls a NaN different
// from itself, and 0.0 the same as -0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Shortest is meant in digits, not in characters: 0.0001 stays as it is although 1e-04 has one
// character less. 0.1 needs a single digit to read back, while 0.1 + 0.2 is a neighbour of 0.3 and
// needs all 17. The sign of zero and of NaN is kept too.
TEST(ShortestText, IsTheShortestThatReadsBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},     {85, "85"},     {1.0 / 3, "0.3333333333333333"},
        {1e-7, "1e-07"},  {-0.0, "-0"},   {0.1 + 0.2, "0.30000000000000004"},
        {inf, "inf"},     {-inf, "-inf"}, {nan, "nan"},
        {-nan, "-nan"},   {5e-324, "5e-324"}, {100000, "100000"},
        {1.5e6, "1500000"}, {1e22, "1e+22"}, {0.0001, "0.0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortest_text(c.value), c.text);
    }
}

// Lines written as people write them and as no one would: each lens line
// the page writes for what blurmap read reads back to the same bits.
TEST(LensLine, ReadsBackAsTheLensItWasMadeFrom) {
    std::string text = "1\n";
    // The third lens has a blank before its #, which keeps the line from being a comment, and the
    // empty line after it counts as a lens of its own. The checks at the end rely on this order,
    // with A50 as lens 0.
    text += "A50 50 1.8 22\nZoom24-70_at70 70 2.8 22\n #not_a_comment 85 1.4 16\n\nNaN nan -nan inf\n";
    text += "Tiny 1e-300 1e-310 4.9e-324\nOdd 70.00000000000001 0.30000000000000004 1e22\n";
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937_64 draw(7);
    // With the 7 lenses above this makes 907, which stays within the 1000 lens lines that blurmap
    // takes.
    for (int k = 0; k < 900; ++k) {
        // Focal lengths of every kind: a few digits, many, and any bits.
        char line[200];
        double focal;
        if (k % 3 == 0) {
            focal = static_cast<double>(draw() % 100000) / 100;
        } else if (k % 3 == 1) {
            // The shift leaves 53 bits, as many as a double holds exactly, and the scaling by a
            // power of two rounds nothing away. The results lie below 2^13 = 8192 and mostly need
            // long texts.
            focal = std::ldexp(static_cast<double>(draw() >> 11), -40);
        } else {
            // The mask clears the sign and the lowest bit of the exponent. The exponent can then
            // never be all ones, so inf and NaN are left out and any other size, subnormals
            // included, can come up.
            uint64_t bits = draw() & 0x7fefffffffffffffULL;
            std::memcpy(&focal, &bits, sizeof focal);
        }
        // 17 significant digits are enough to give back any double, so this text loses nothing
        // before lens_line is put to the test.
        std::snprintf(line, sizeof line, "L%d %.17g %.17g %.17g\n", k, focal, 1 + static_cast<double>(draw() % 1000) / 997,
                      static_cast<double>(draw() % 100000) / 99);
        text += line;
    }
    // The first reading is the reference, not the text above: what counts is that lens_line keeps
    // the values blurmap took from the file.
    const auto first = read(text);
    std::string again = "1\n";
    for (int k = 0; k < first->lens_count; ++k) again += lens_line(first->lenses[k]) + "\n";
    const auto second = read(again);
    // ASSERT, because after a lost or an added line the loop would compare lenses that do not
    // belong together.
    ASSERT_EQ(second->lens_count, first->lens_count);
    int odd_lines = 0;
    for (int k = 0; k < first->lens_count; ++k) {
        const Lens &a = first->lenses[k], &b = second->lenses[k];
        SCOPED_TRACE(lens_line(a));
        EXPECT_STREQ(a.name, b.name);
        EXPECT_TRUE(same_bits(a.focal, b.focal)) << a.focal << " " << b.focal;
        EXPECT_TRUE(same_bits(a.fnum_min, b.fnum_min));
        EXPECT_TRUE(same_bits(a.fnum_max, b.fnum_max));
        // Counts the long lines. A focal length in hundredths, such as 123.45, keeps its line
        // short only when it is not written out to 17 digits, so the limit of 400 below catches
        // texts that read back but are longer than they need to be.
        odd_lines += lens_line(a).size() > 60;
    }
    EXPECT_EQ(lens_line(first->lenses[2]), " #not_a_comment 85 1.4 16");
    EXPECT_EQ(lens_line(first->lenses[3]), "");
    EXPECT_EQ(lens_line(first->lenses[4]), "NaN nan -nan inf");
    EXPECT_EQ(lens_line(first->lenses[0]), "A50 50 1.8 22");
    EXPECT_LT(odd_lines, 400) << "texts no shorter than %.17g";
}

}  // namespace
