// Fixed-width number fields of the matrix files, formed without printf
// but to exactly the bytes that printf gives for the same pattern. The
// writers are inline so that a caller's constant width and decimals fold
// into them: the matrix files hold 450,000 fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Most bytes a field of put_fixed or put_int can take for a width of at
// most field_max: printf's "%.3f" of the largest float, -3.4028235e38, has
// a sign, 39 integer digits, the point and 3 decimals (44 bytes).
constexpr int field_max = 44;

// Bytes past the end of a field that put_fixed and put_int may overwrite
// with scratch: the text that follows covers them, and the space after
// the last field of a buffer must allow for them.
constexpr int field_slack = 16;

namespace number_text {

// "00" to "99": two digits per division halve the dependent divisions.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr char blanks[field_slack + 1] = "                ";

// The fields that the short form below leaves out, written by snprintf:
// "%*.*f" of `value` with `width` and `decimals`; returns the field's end.
char* put_printf_fixed(char* out, float value, int width, int decimals);

// "%*d" of `value` with `width`, written by snprintf; returns the field's end.
char* put_printf_int(char* out, int32_t value, int width);

// The number of decimal digits of v, at least one.
inline int digit_count(uint32_t v) {
    int count = 1;
    for (; v >= 100; v /= 100) count += 2;
    return count + (v >= 10);
}

// The digits of v, at least one, written backwards so that they end at
// `end`; returns where they begin.
inline char* put_digits_before(char* end, uint32_t v) {
    for (; v >= 100; v /= 100) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * (v % 100), 2);
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

}  // namespace number_text

// Writes the single-precision `value` at `out` as printf's "%W.Df" does
// with W = `width` (at most field_max) and D = `decimals` (1 to 3), and
// returns the end of the field. Rounds to nearest with ties to even, as
// printf does in the default rounding mode.
//
// A float has a 24-bit significand and 1000 = 2^3 * 125 needs 7 bits, so
// value * 10^D is exact in double precision: it is the decimal value of
// the float shifted by D places, and rounding it to the nearest integer,
// ties to even, rounds the float to D decimals exactly as printf does.
// Adding and then subtracting 2^52 rounds a magnitude below 2^52 to an
// integer in the FPU's default mode, which is that rounding. A field of up
// to 16 bytes (a magnitude below a billion units of the last decimal) is
// written over 16 blanks; longer ones, infinities and NaN go to printf.
inline char* put_fixed(char* out, float value, int width, int decimals) {
    using namespace number_text;
    const double scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    const uint32_t unit = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    double magnitude = std::fabs(static_cast<double>(value) * scale);
    if (!(magnitude < 1e9) || width > field_slack) {
        return put_printf_fixed(out, value, width, decimals);
    }
    auto scaled = static_cast<uint32_t>((magnitude + 0x1p52) - 0x1p52);
    uint32_t whole = scaled / unit, fraction = scaled % unit;
    // printf writes the sign of -0.0, and of what rounds to it such as
    // -0.0001 in "%.3f".
    bool negative = std::signbit(value);
    int length = negative + digit_count(whole) + 1 + decimals;
    int field = length < width ? width : length;
    std::memcpy(out, blanks, field_slack);
    char* end = out + field;
    char* p = end;
    if (decimals == 1) {
        *--p = static_cast<char>('0' + fraction);
    } else if (decimals == 2) {
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * fraction, 2);
    } else {
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * (fraction % 100), 2);
        *--p = static_cast<char>('0' + fraction / 100);
    }
    *--p = '.';
    p = put_digits_before(p, whole);
    if (negative) *--p = '-';
    return end;
}

// Writes `value` at `out` as printf's "%Wd" does with W = `width` (at most
// field_max) and returns the end of the field.
inline char* put_int(char* out, int32_t value, int width) {
    using namespace number_text;
    if (width > field_slack) return put_printf_int(out, value, width);
    bool negative = value < 0;
    // Through 64 bits so that the magnitude of INT32_MIN fits.
    auto magnitude = static_cast<uint32_t>(negative ? -static_cast<int64_t>(value) : value);
    int length = negative + digit_count(magnitude);
    int field = length < width ? width : length;
    std::memcpy(out, blanks, field_slack);
    char* end = out + field;
    char* p = put_digits_before(end, magnitude);
    if (negative) p[-1] = '-';
    return end;
}
