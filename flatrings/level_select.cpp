#include "flatrings/level_select.h"

#include <algorithm>
#include <bit>
#include <limits>

unsigned median_bin(const std::uint32_t* hist, unsigned bins, std::uint64_t n, std::uint64_t& below) {
    unsigned bin = 0;
    for (; bin + 1 < bins; ++bin) {
        if (hist[bin] > 0 && 2 * (below + hist[bin]) >= n) break;
        below += hist[bin];
    }
    return bin;
}

namespace {

// The smallest key, and the largest valid one plus one, 0 when there is
// none (the marker plus one wraps to 0).  Unsigned 16-bit keys are
// compared as signed ones moved by 2^15, which the vector unit compares
// directly.
void key_range(const std::uint16_t* keys, std::size_t count, std::uint32_t& lo, std::uint32_t& top) {
    std::int16_t l = INT16_MAX, h = INT16_MIN;
    for (std::size_t i = 0; i < count; ++i) {
        const auto a = static_cast<std::int16_t>(keys[i] ^ 0x8000);
        const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(keys[i] + 1) ^ 0x8000);
        l = a < l ? a : l;
        h = b > h ? b : h;
    }
    lo = static_cast<std::uint16_t>(l ^ 0x8000);
    top = static_cast<std::uint16_t>(h ^ 0x8000);
}

void key_range(const std::uint32_t* keys, std::size_t count, std::uint32_t& lo, std::uint32_t& top) {
    std::uint32_t l = ~0u, h = 0;
    for (std::size_t i = 0; i < count; ++i) {
        l = std::min(l, keys[i]);
        h = std::max(h, keys[i] + 1);
    }
    lo = l;
    top = h;
}

}  // namespace

template <class Key>
double median_key(const KeySpan<Key>* spans, std::size_t n, std::uint64_t valid, std::vector<std::uint32_t>& scratch) {
    if (valid == 0) return std::numeric_limits<double>::quiet_NaN();
    std::uint32_t lo = ~0u, hi = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (spans[k].count == 0) continue;
        std::uint32_t l, top;
        key_range(spans[k].keys, spans[k].count, l, top);
        lo = std::min(lo, l);
        if (top > 0) hi = std::max(hi, top - 1);
    }
    // Some key is valid, so the smallest key is one.
    const std::uint32_t range = hi - lo;
    constexpr unsigned top_bits = 12;
    const unsigned shift = range < (1u << top_bits) ? 0 : static_cast<unsigned>(std::bit_width(range)) - top_bits;
    const std::uint32_t bins = (range >> shift) + 1;
    // One bin more, where the marked keys go.  Two copies of the histogram
    // taken in turn when the keys outnumber the bins, so that two counts
    // of the same bin need not wait for each other.
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) count += spans[k].count;
    const bool two = count > 4 * std::size_t{bins};
    scratch.assign(two ? 2 * (bins + 1) : bins + 1, 0);
    std::uint32_t* hist = scratch.data();
    std::uint32_t* other = two ? hist + bins + 1 : hist;
    auto bin_of = [&](Key key) { return std::min((static_cast<std::uint32_t>(key) - lo) >> shift, bins); };
    for (std::size_t k = 0; k < n; ++k) {
        const Key* keys = spans[k].keys;
        const std::size_t m = spans[k].count;
        std::size_t i = 0;
        for (; i + 1 < m; i += 2) {
            ++hist[bin_of(keys[i])];
            ++other[bin_of(keys[i + 1])];
        }
        if (i < m) ++hist[bin_of(keys[i])];
    }
    if (two)
        for (std::uint32_t b = 0; b <= bins; ++b) hist[b] += other[b];
    std::uint64_t below = 0;
    const unsigned bin = median_bin(hist, bins, valid, below);
    if (shift == 0) return interpolated_median(static_cast<double>(lo) + bin, below, hist[bin], valid);

    // The keys of that bin, by their low bits; the others count into a
    // bin of their own rather than take a branch.
    const std::uint32_t fine = 1u << shift, mask = fine - 1;
    scratch.assign(fine + 1, 0);
    hist = scratch.data();
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < spans[k].count; ++i) {
            const std::uint32_t d = static_cast<std::uint32_t>(spans[k].keys[i]) - lo;
            ++hist[(d >> shift) == bin ? (d & mask) : fine];
        }
    const unsigned low = median_bin(hist, fine, valid, below);
    return interpolated_median(static_cast<double>(lo) + (static_cast<double>(bin) * fine) + low, below, hist[low], valid);
}

template double median_key<std::uint16_t>(const KeySpan<std::uint16_t>*, std::size_t, std::uint64_t,
                                          std::vector<std::uint32_t>&);
template double median_key<std::uint32_t>(const KeySpan<std::uint32_t>*, std::size_t, std::uint64_t,
                                          std::vector<std::uint32_t>&);
