#include "common/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal forms only, checked before strtod sees the text: strtod also
// takes leading blanks, "0x1p3", "inf", "nan(...)" and stops silently at
// the first character it cannot use.
bool is_decimal(std::string_view t) {
    std::size_t p = 0;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
    std::size_t digits = 0;
    while (p < t.size() && is_digit(t[p])) ++p, ++digits;
    if (p < t.size() && t[p] == '.') {
        ++p;
        while (p < t.size() && is_digit(t[p])) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
        ++p;
        if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
        std::size_t exponent = 0;
        while (p < t.size() && is_digit(t[p])) ++p, ++exponent;
        if (exponent == 0) return false;
    }
    return p == t.size();
}

}  // namespace

bool read_real(std::string_view text, double& value) {
    if (!is_decimal(text)) return false;
    const std::string copy(text);
    errno = 0;
    const double v = std::strtod(copy.c_str(), nullptr);
    // ERANGE: an overflow to infinity, or an underflow to zero or into the
    // subnormal numbers, where the digits given are not the value read.
    if (errno == ERANGE || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool read_real(std::string_view text, double low, double high, double& value) {
    double v;
    if (!read_real(text, v) || !(v >= low && v <= high)) return false;
    value = v;
    return true;
}

bool read_whole(std::string_view text, long long low, long long high, long long& value) {
    std::size_t p = 0;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p == text.size()) return false;
    // Accumulated as a magnitude that stops growing once past every bound:
    // a long run of digits is refused, never wrapped.
    constexpr unsigned long long beyond = 1ULL << 63;
    unsigned long long magnitude = 0;
    for (; p < text.size(); ++p) {
        if (!is_digit(text[p])) return false;
        const unsigned long long digit = static_cast<unsigned long long>(text[p] - '0');
        magnitude = magnitude > beyond / 10 ? beyond + 1 : magnitude * 10 + digit;
        if (magnitude > beyond) magnitude = beyond + 1;
    }
    if (magnitude > beyond || (!negative && magnitude == beyond)) return false;
    const long long v = negative ? (magnitude == beyond ? static_cast<long long>(-9223372036854775807LL - 1)
                                                        : -static_cast<long long>(magnitude))
                                 : static_cast<long long>(magnitude);
    if (v < low || v > high) return false;
    value = v;
    return true;
}
