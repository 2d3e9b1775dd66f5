// The median of a group of values as integer keys, read as values spread
// evenly over each key's unit interval: between key - 1/2 and key + 1/2
// by the share of the middle rank that falls in the key's own count.  This
// keeps the fraction of a count that averaging many noisy values carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bin of a histogram that holds the middle of n counts: the first
// whose cumulative count reaches half of them (the last bin at most).
// Adds the counts of the bins before it to `below`.
unsigned median_bin(const std::uint32_t* hist, unsigned bins, std::uint64_t n, std::uint64_t& below);

// The interpolated median of n keys of which `below` lie under `key` and
// `count` are `key` itself.
inline double interpolated_median(double key, std::uint64_t below, std::uint64_t count, std::uint64_t n) {
    return key - 0.5 + (static_cast<double>(n) / 2 - static_cast<double>(below)) / static_cast<double>(count);
}

// A run of keys in memory: a group's keys may lie in several.
template <class Key>
struct KeySpan {
    const Key* keys;
    std::size_t count;
};

// The interpolated median of the `valid` keys among those of spans[0,
// n); the others are clipped values, marked ~Key{0}, above every valid
// key.  NaN when valid is 0.  `scratch` is reused between calls.  The keys
// are read two or three times and never moved: for their range, then into
// one histogram over it when it spans fewer than 4096 keys, as the values
// of one ring of a flat field do, else a histogram of the top 12 bits of
// the range and one of the rest within the bin of the middle.
template <class Key>
double median_key(const KeySpan<Key>* spans, std::size_t n, std::uint64_t valid, std::vector<std::uint32_t>& scratch);

// The same for keys in one run.
template <class Key>
double median_key(const Key* keys, std::size_t count, std::uint64_t valid, std::vector<std::uint32_t>& scratch) {
    const KeySpan<Key> span{keys, count};
    return median_key(&span, 1, valid, scratch);
}
