/*
 * Feeds the number readers tables of accepted and refused texts. Reals are tried without and with
 * bounds, whole numbers always with them. Where the value is checked, a refusal must also leave
 * the caller's variable as it was.
 */
#include "common/option_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(OptionValues, RealIsTheWholeTextInDecimal) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0.1", true, 0.1},
        {"-2", true, -2},
        {"+3.", true, 3},
        {".5", true, 0.5},
        {"1e3", true, 1000},
        {"2.5E-2", true, 0.025},
        {"0", true, 0},
        {"0e999", true, 0},  // zero written with any exponent is zero, no underflow
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"2.2250738585072014e-308", true, 2.2250738585072014e-308},  // the smallest normal
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0.1m", false, 0},
        {"1,5", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e309", false, 0},   // overflows
        {"1e-400", false, 0},  // underflows to zero
        {"1e-310", false, 0},  // subnormal: fewer digits than written
        {"1\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 42 is the value of no accepted row, so finding it after a refusal shows that nothing was
        // stored. The bare 0 in the refused rows is a filler that is not compared.
        double value = 42;
        EXPECT_EQ(read_real(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 42);
    }
}

TEST(OptionValues, RealWithinBounds) {
    // The bounds passed below are 1e-9 and 1. The upper one is itself allowed, so "1" passes and
    // "1.0000001" does not; "0" falls under the lower one.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"0.5", true}, {"1", true}, {"0", false}, {"1.0000001", false}, {"x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 42;
        EXPECT_EQ(read_real(c.text, 1e-9, 1, value), c.ok);
    }
}

TEST(OptionValues, WholeNumberIsDigitsOnlyWithinBounds) {
    // With the full range as bounds, a range check cannot hide an overflow: 18446744073709551617
    // is 2^64 + 1 and would wrap to 1, which lies within them. The rows ending in 807 and 808
    // stand on either side of the two limits.
    constexpr long long lowest = std::numeric_limits<long long>::min();
    constexpr long long highest = std::numeric_limits<long long>::max();
    const struct {
        const char* text;
        long long low, high;
        bool ok;
        long long value;
    } cases[] = {
        {"100", 1, 9999, true, 100},
        {"9999", 1, 9999, true, 9999},
        {"1", 1, 9999, true, 1},
        {"+7", 1, 9999, true, 7},
        {"0", 1, 9999, false, 0},  // --rings 0
        {"10000", 1, 9999, false, 0},
        {"-1", 1, 9999, false, 0},
        {"-6", -20, 20, true, -6},
        {"99999999999999999999999", 1, 9999, false, 0},  // never wraps into range
        {"18446744073709551617", lowest, highest, false, 0},
        {"9223372036854775807", lowest, highest, true, highest},
        {"9223372036854775808", lowest, highest, false, 0},
        {"-9223372036854775808", lowest, highest, true, lowest},
        {"-9223372036854775809", lowest, highest, false, 0},
        {"", 0, 10, false, 0},
        {"+", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"5 ", 0, 10, false, 0},
        {"5.0", 0, 10, false, 0},
        {"1e2", 0, 1000, false, 0},
        {"0x5", 0, 10, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        long long value = 42;
        // The bounds are inclusive: with 1 and 9999 both ends are accepted, while 0 and 10000 are
        // refused.
        EXPECT_EQ(read_whole(c.text, c.low, c.high, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 42);
    }
}

}  // namespace
