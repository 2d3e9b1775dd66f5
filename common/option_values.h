// The values of command-line options, read strictly: the whole text is the
// value, or it is refused.  A typing slip must never pass as a number.
#pragma once

#include <string_view>

// Reads all of `text` as a finite decimal real number:
// [+-]digits[.digits][(e|E)[+-]digits], or with the digits after the point
// only (".5").  False (value untouched) for an empty text, a blank or any
// other character before, inside or after it, hexadecimal forms, inf and
// nan, and a value beyond the range of double: one that overflows, or a
// nonzero one that underflows to zero or into the subnormal numbers.
bool read_real(std::string_view text, double& value);

// read_real(), and `low` <= value <= `high`.
bool read_real(std::string_view text, double low, double high, double& value);

// Reads all of `text` as a decimal whole number, an optional sign then
// digits only, from `low` to `high`.  False (value untouched) otherwise,
// however many digits it has.
bool read_whole(std::string_view text, long long low, long long high, long long& value);
