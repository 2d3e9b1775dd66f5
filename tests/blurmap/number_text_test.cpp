#include "blurmap/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The matrix files' float patterns, as width and decimals.
struct Pattern {
    const char* printf_pattern;
    int width, decimals;
};
const Pattern patterns[] = {{"%9.3f", 9, 3}, {"%5.1f", 5, 1}, {"%7.2f", 7, 2}, {"%7.3f", 7, 3}};

std::string fixed(float v, const Pattern& p) {
    // Scratch after the field must not show: fill with a marker first.
    char text[field_max + field_slack + 8];
    std::memset(text, '#', sizeof text);
    char* end = put_fixed(text, v, p.width, p.decimals);
    return std::string(text, end);
}

std::string printed(float v, const Pattern& p) {
    char text[80];
    std::snprintf(text, sizeof text, p.printf_pattern, static_cast<double>(v));
    return text;
}

// Counts the values on which put_fixed and printf disagree, reporting the
// first few.
int mismatches(float v, int& reported) {
    int count = 0;
    for (const Pattern& p : patterns) {
        std::string got = fixed(v, p), want = printed(v, p);
        if (got == want) continue;
        ++count;
        if (reported++ < 5) {
            ADD_FAILURE() << p.printf_pattern << " of " << std::hexfloat << v << ": \"" << got
                          << "\" against printf's \"" << want << "\"";
        }
    }
    return count;
}

TEST(PutFixed, WritesWhatPrintfWrites) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        const char* want[4];  // %9.3f, %5.1f, %7.2f, %7.3f
    } cases[] = {
        {-1.0f, {"   -1.000", " -1.0", "  -1.00", " -1.000"}},
        {0.0f, {"    0.000", "  0.0", "   0.00", "  0.000"}},
        // The sign of a negative zero and of what rounds to zero.
        {-0.0f, {"   -0.000", " -0.0", "  -0.00", " -0.000"}},
        {-0.0001f, {"   -0.000", " -0.0", "  -0.00", " -0.000"}},
        // Halfway between two last decimals, exactly: ties go to even.
        {0.25f, {"    0.250", "  0.2", "   0.25", "  0.250"}},
        {0.75f, {"    0.750", "  0.8", "   0.75", "  0.750"}},
        {0.125f, {"    0.125", "  0.1", "   0.12", "  0.125"}},
        {0.0625f, {"    0.062", "  0.1", "   0.06", "  0.062"}},
        {0.1875f, {"    0.188", "  0.2", "   0.19", "  0.188"}},
        {2.5f, {"    2.500", "  2.5", "   2.50", "  2.500"}},
        // 1.25 held as a float just below 1.25, not a tie
        {1.25f, {"    1.250", "  1.2", "   1.25", "  1.250"}},
        {13.813053f, {"   13.813", " 13.8", "  13.81", " 13.813"}},
        // Wider than the field: written in full, no blank before.
        {123456.789f, {"123456.789", "123456.8", "123456.79", "123456.789"}},
        {-99999.99f, {"-99999.992", "-100000.0", "-99999.99", "-99999.992"}},
        // Beyond the short form: printf itself.
        {1e9f, {"1000000000.000", "1000000000.0", "1000000000.00", "1000000000.000"}},
        {std::numeric_limits<float>::max(),
         {"340282346638528859811704183484516925440.000", "340282346638528859811704183484516925440.0",
          "340282346638528859811704183484516925440.00",
          "340282346638528859811704183484516925440.000"}},
        {inf, {"      inf", "  inf", "    inf", "    inf"}},
        {-inf, {"     -inf", " -inf", "   -inf", "   -inf"}},
        {std::nanf(""), {"      nan", "  nan", "    nan", "    nan"}},
        {-std::nanf(""), {"     -nan", " -nan", "   -nan", "   -nan"}},
        {std::numeric_limits<float>::denorm_min(), {"    0.000", "  0.0", "   0.00", "  0.000"}},
    };
    for (const auto& c : cases) {
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(fixed(c.v, patterns[p]), c.want[p])
                << patterns[p].printf_pattern << " of " << std::hexfloat << c.v;
            EXPECT_EQ(printed(c.v, patterns[p]), c.want[p]) << "the table row itself";
        }
    }
}

TEST(PutFixed, AgreesWithPrintfOnHalfwayCasesAndTheirNeighbours) {
    // A float lies exactly halfway between two values of D decimals when it
    // is an odd multiple of 2^-(D+1) times 5^D; at D = 1 to 3 the odd
    // multiples of 1/4, 1/8 and 1/16 cover them all (and more). Each is
    // checked with its two float neighbours, up to where floats are
    // integers.
    int reported = 0, bad = 0;
    for (float unit : {0.25f, 0.125f, 0.0625f}) {
        for (int n = 1; n < (1 << 22); n += 2) {
            float tie = static_cast<float>(n) * unit;
            if (n > 20000) n += 2 * 97;  // sparser further out
            for (float v : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1e30f)}) {
                bad += mismatches(v, reported);
                bad += mismatches(-v, reported);
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(PutFixed, AgreesWithPrintfOnEveryFloatOfSomeRanges) {
    // Every float from 0.999 to 1.0625 (half a million, across a power of
    // two) and from 999.5 to 1000.5 (across a power of ten).
    int reported = 0, bad = 0;
    for (auto [low, high] : {std::pair{0.999f, 1.0625f}, std::pair{999.5f, 1000.5f}}) {
        for (float v = low; v < high; v = std::nextafter(v, high)) bad += mismatches(v, reported);
    }
    EXPECT_EQ(bad, 0);
}

TEST(PutFixed, AgreesWithPrintfOnDrawnBitPatterns) {
    // Bit patterns drawn over the whole float range, infinities and NaN
    // among them, and magnitudes drawn up to 10^10.
    std::mt19937 draw(2024);
    int reported = 0, bad = 0;
    for (int n = 0; n < 200000; ++n) {
        uint32_t bits = static_cast<uint32_t>(draw());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        bad += mismatches(v, reported);
        float scaled = std::ldexp(static_cast<float>(draw() % 100000) + 0.5f, static_cast<int>(draw() % 34) - 17);
        bad += mismatches(scaled, reported);
    }
    EXPECT_EQ(bad, 0);
}

TEST(PutInt, WritesWhatPrintfWrites) {
    for (int32_t v : {-1, 0, 7, 42, 999, 1000, 9999, 10000, -999, -1000, 123456789,
                      std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        char text[field_max + field_slack + 8], want[32];
        std::memset(text, '#', sizeof text);
        std::string got(text, put_int(text, v, 4));
        std::snprintf(want, sizeof want, "%4d", v);
        EXPECT_EQ(got, want);
    }
}

}  // namespace
