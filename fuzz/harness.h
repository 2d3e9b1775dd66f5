// What every fuzz target shares: a quiet process whose own messages go
// nowhere, a channel for the target's findings, and a scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Writes the formatted finding on the original standard error and aborts,
// which libFuzzer records as a crash with the input that caused it.
[[noreturn]] void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The input shown for a finding: printable bytes as they are, others as
// \xNN, cut after `limit` bytes.
std::string shown(const char* data, std::size_t size, std::size_t limit = 400);

// The path of `name` in this process's scratch folder, made at the first
// call and removed with the files named through it when the process ends.
std::string scratch_file(const char* name);

// The bytes of a fuzz input, taken from the front; 0 once they run out.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
};

// The next byte.
std::uint8_t take_u8(Bytes& b);
// The next four bytes as an integer (every bit pattern).
std::uint32_t take_u32(Bytes& b);
// The next eight bytes as a double (every bit pattern: NaNs, infinities,
// subnormals and negative zero included).
double take_f64(Bytes& b);

}  // namespace fuzz
