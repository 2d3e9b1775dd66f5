#include "flatrings/rings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

const char* const channel_names[channel_count] = {"red", "green", "blue"};

RingGeometry rings_about(unsigned width, unsigned height, unsigned rings, double cx, double cy) {
    RingGeometry g;
    g.rings = rings;
    g.cx = cx;
    g.cy = cy;
    g.half_diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2;
    return g;
}

RingGeometry centred_rings(unsigned width, unsigned height, unsigned rings) {
    return rings_about(width, height, rings, width / 2.0, height / 2.0);
}

namespace {

double radius(const RingGeometry& g, double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy) / g.half_diagonal;
}

unsigned ring_at(const RingGeometry& g, double dx, double dy) {
    double k = radius(g, dx, dy) * g.rings;
    return k >= g.rings ? g.rings : static_cast<unsigned>(k);
}

}  // namespace

unsigned ring_of(const RingGeometry& g, unsigned row, unsigned col) {
    return ring_at(g, col + 0.5 - g.cx, row + 0.5 - g.cy);
}

namespace {

// Columns [begin, end) of a row that lie in one ring.
struct Run {
    unsigned begin, end, ring;
};

// Splits a row into runs of one ring.  Left of the centre the ring can
// only fall from column to column and right of it only rise (every step
// of ring_at is monotonic in |dx|), so in each half a run ends where the
// circle of its inner or outer edge crosses the row.  That crossing is
// estimated from the circle and then settled with ring_of itself, so that
// a pixel's ring is the same here as wherever else it is asked.
void row_runs(const RingGeometry& g, unsigned width, unsigned row, std::vector<Run>& runs) {
    runs.clear();
    const double dy = row + 0.5 - g.cy;
    const double step = g.half_diagonal / g.rings;
    const unsigned mid = static_cast<unsigned>(std::clamp(std::ceil(g.cx - 0.5), 0.0, static_cast<double>(width)));
    for (int half = 0; half < 2; ++half) {
        const unsigned first = half == 0 ? 0 : mid, last = half == 0 ? mid : width;
        unsigned col = first;
        unsigned k = col < last ? ring_of(g, row, col) : 0;
        while (col < last) {
            // Left half: the run ends where r drops below k/rings; right
            // half: where r reaches (k+1)/rings.
            const double edge = (half == 0 ? k : k + 1.0) * step;
            double est = static_cast<double>(last);
            const bool ends = half == 0 ? k > 0 : k < g.rings;
            if (ends && edge * edge > dy * dy) {
                const double b = std::sqrt(edge * edge - dy * dy);
                est = half == 0 ? std::floor(g.cx - 0.5 - b) + 1 : std::ceil(g.cx - 0.5 + b);
            }
            unsigned end = static_cast<unsigned>(std::clamp(est, col + 1.0, static_cast<double>(last)));
            while (end > col + 1 && ring_of(g, row, end - 1) != k) --end;
            unsigned next = k;
            while (end < last && (next = ring_of(g, row, end)) == k) ++end;
            runs.push_back({col, end, k});
            col = end;
            k = next;
        }
    }
}

// One thread's counts over its rows.
struct Tally {
    std::vector<std::uint32_t> hist;   // ring x channel x copy x bin
    std::vector<std::uint64_t> sites;  // ring x channel
    std::vector<std::uint64_t> clipped;
    std::vector<std::uint64_t> r_sum;  // ring: r of the unclipped values in units of 2^-30, summed exactly
};

constexpr double r_unit = 1073741824.0;  // 2^30: r to 1e-9, and 2^32 values of r < 1 sum below 2^62

// One pass: bits [lo, hi) of every key whose bits from hi up match its
// ring and channel's prefix.  The first pass also counts the sites, the
// clipped and the r of the rest.
struct Pass {
    unsigned hi, lo, bins;
    unsigned copies;  // histograms per ring and channel, a power of two
    const std::vector<std::uint32_t>* prefix;  // ring x channel; no key matches ~0u
    bool first;
};

// The sum of r over columns [begin, end) of a row, in units of 2^-30.  A
// loop of its own, free of the histogram's stores, so that it runs on the
// vector unit.
std::uint64_t run_r_sum(const RingGeometry& g, double dy, unsigned begin, unsigned end) {
    const double dy2 = dy * dy, scale = r_unit / g.half_diagonal;
    std::int64_t sum = 0;
    for (unsigned col = begin; col < end; ++col) {
        double dx = col + 0.5 - g.cx;
        sum += static_cast<std::int32_t>(std::sqrt(dx * dx + dy2) * scale);
    }
    return static_cast<std::uint64_t>(sum);
}

// Neighbouring values of a channel fall into the same few bins; counted
// into one histogram, each count would wait for the one before.  Four
// copies, taken in turn, let four counts be under way at once.  Rings
// narrower than a few pixels change from value to value anyway, and their
// many histograms are better spent on bits: one copy there.
unsigned copies_for(unsigned rings) { return rings <= 1000 ? 4 : 1; }

// Along a row the channel of a value repeats every q values: the filter
// array's period on a raw sensor, the three samples of an RGB pixel.  So a
// run is counted as q strided streams, each of one channel and one key
// shift, and the loop that counts holds nothing but the count.
template <class Value, unsigned S>
void scan(const Picture& p, const RingGeometry& g, const Pass& pass, unsigned row_begin, unsigned row_end, Tally& t) {
    const std::uint32_t mask = pass.bins - 1, bins = pass.bins, hi = pass.hi, lo = pass.lo, clip_at = p.clip;
    const std::size_t copies = pass.copies;
    const bool first = pass.first;
    const double key_scale = p.key_scale, key_zero = p.key_zero + 0.5;
    const unsigned q = S == 1 ? p.period : S;
    std::vector<Run> runs;
    for (unsigned row = row_begin; row < row_end; ++row) {
        const Value* values;
        if constexpr (std::is_same_v<Value, float>)
            values = p.f32 + std::size_t{row} * p.stride;
        else
            values = p.u16 + std::size_t{row} * p.stride;
        const unsigned phase = row % p.period;
        const double dy = row + 0.5 - g.cy;
        row_runs(g, p.width, row, runs);
        for (const Run& run : runs) {
            if (run.ring == g.rings) continue;
            const std::size_t rc0 = std::size_t{run.ring} * channel_count;
            const std::size_t begin = std::size_t{run.begin} * S, end = std::size_t{run.end} * S;
            if (first) t.r_sum[run.ring] += S * run_r_sum(g, dy, run.begin, run.end);
            for (unsigned j = 0; j < q; ++j) {
                const std::size_t start = begin + (j + q - begin % q) % q;
                if (start >= end) continue;
                const unsigned c = S == 1 ? p.channel[phase][j] : j;
                const std::uint32_t shift = S == 1 ? p.shift[phase][j] : 0;
                const std::uint32_t want = (*pass.prefix)[rc0 + c];
                std::uint32_t* h[4];
                for (std::size_t k = 0; k < 4; ++k) h[k] = t.hist.data() + ((rc0 + c) * copies + k % copies) * bins;
                if (first) t.sites[rc0 + c] += (end - start + q - 1) / q;
                // The key of a value, or none when it is clipped: then its
                // count and r go to the clipped (few, so a branch).
                auto count = [&](std::uint32_t* hist, std::size_t i) {
                    const Value v = values[i];
                    std::uint32_t key;
                    if constexpr (std::is_same_v<Value, float>) {
                        if (!(v < 1.0f)) [[unlikely]]
                            goto clipped;
                        key = static_cast<std::uint32_t>(std::max(0.0, static_cast<double>(v) * key_scale + key_zero));
                    } else {
                        if (v >= clip_at) [[unlikely]]
                            goto clipped;
                        key = v + shift;
                    }
                    // Counted without a branch: about half the keys of a
                    // later pass share the prefix, a coin toss for the
                    // predictor.
                    hist[(key >> lo) & mask] += (key >> hi) == want;
                    return;
                clipped:
                    if (first) {
                        ++t.clipped[rc0 + c];
                        const unsigned col = static_cast<unsigned>(i / S);
                        t.r_sum[run.ring] -= run_r_sum(g, dy, col, col + 1);
                    }
                };
                std::size_t i = start;
                for (; i + 3 * q < end; i += 4 * q) {
                    count(h[0], i);
                    count(h[1], i + q);
                    count(h[2], i + 2 * q);
                    count(h[3], i + 3 * q);
                }
                for (; i < end; i += q) count(h[0], i);
            }
        }
    }
}

// The histogram bins one pass may use: 4 MB of counts per thread.  100
// rings (four copies) take 9 bits at a time, so the 15-bit keys of a
// 14-bit raw file with its black at 1024 need two passes; 9999 rings (one
// copy) take 5 bits, three passes.
constexpr std::size_t tally_budget = std::size_t{4} << 20;

unsigned bits_per_pass(unsigned rings) {
    std::size_t per_bin = std::size_t{rings} * channel_count * copies_for(rings) * sizeof(std::uint32_t);
    unsigned bits = 1;
    while (bits < 16 && (per_bin << (bits + 1)) <= tally_budget) ++bits;
    return bits;
}

}  // namespace

std::vector<RingLevels> measure_rings(const Picture& p, const RingGeometry& g, unsigned threads) {
    const std::size_t rcs = std::size_t{g.rings} * channel_count;
    threads = std::clamp(threads, 1u, std::max(1u, p.height / 64));
    const unsigned passes_bits = bits_per_pass(g.rings);
    const unsigned passes = (p.key_bits + passes_bits - 1) / passes_bits;

    std::vector<std::uint32_t> prefix(rcs, 0);
    std::vector<std::uint64_t> below(rcs, 0), n(rcs, 0), sites(rcs, 0), clipped(rcs, 0);
    std::vector<std::uint64_t> r_sum(g.rings, 0), r_count(g.rings, 0);
    std::vector<std::uint32_t> chosen_count(rcs, 0);
    std::vector<Tally> tallies(threads);

    unsigned hi = p.key_bits;
    for (unsigned pass_no = 0; pass_no < passes; ++pass_no) {
        const unsigned bits = (hi + (passes - pass_no) - 1) / (passes - pass_no);
        const Pass pass{hi, hi - bits, 1u << bits, copies_for(g.rings), &prefix, pass_no == 0};
        const unsigned copies = pass.copies;
        for (Tally& t : tallies) {
            t.hist.assign(rcs * copies * pass.bins, 0);
            if (pass.first) {
                t.sites.assign(rcs, 0);
                t.clipped.assign(rcs, 0);
                t.r_sum.assign(g.rings, 0);
            }
        }
        auto band = [&](unsigned i) {
            unsigned begin = static_cast<unsigned>(std::uint64_t{p.height} * i / threads);
            unsigned end = static_cast<unsigned>(std::uint64_t{p.height} * (i + 1) / threads);
            if (p.f32)
                scan<float, channel_count>(p, g, pass, begin, end, tallies[i]);
            else if (p.samples == channel_count)
                scan<std::uint16_t, channel_count>(p, g, pass, begin, end, tallies[i]);
            else
                scan<std::uint16_t, 1>(p, g, pass, begin, end, tallies[i]);
        };
        if (threads == 1) {
            band(0);
        } else {
            std::vector<std::thread> workers;
            for (unsigned i = 1; i < threads; ++i) workers.emplace_back(band, i);
            band(0);
            for (std::thread& w : workers) w.join();
        }

        // Counts are integers, so their sum does not depend on the order
        // in which the threads' tallies and the copies are added.
        std::vector<std::uint32_t> hist(rcs * pass.bins, 0);
        for (const Tally& t : tallies)
            for (std::size_t rc = 0; rc < rcs; ++rc)
                for (unsigned copy = 0; copy < copies; ++copy) {
                    const std::uint32_t* from = t.hist.data() + (rc * copies + copy) * pass.bins;
                    for (std::uint32_t b = 0; b < pass.bins; ++b) hist[rc * pass.bins + b] += from[b];
                }
        if (pass.first) {
            for (const Tally& t : tallies) {
                for (std::size_t rc = 0; rc < rcs; ++rc) {
                    sites[rc] += t.sites[rc];
                    clipped[rc] += t.clipped[rc];
                }
                for (unsigned k = 0; k < g.rings; ++k) r_sum[k] += t.r_sum[k];
            }
            for (std::size_t rc = 0; rc < rcs; ++rc) {
                n[rc] = sites[rc] - clipped[rc];
                r_count[rc / channel_count] += n[rc];
            }
        }
        // The bin that holds the middle of each ring's values: the first
        // whose cumulative count reaches half of them.
        for (std::size_t rc = 0; rc < rcs; ++rc) {
            if (n[rc] == 0) {
                prefix[rc] = ~0u;
                continue;
            }
            const std::uint32_t* h = hist.data() + rc * pass.bins;
            std::uint32_t bin = 0;
            for (; bin + 1 < pass.bins; ++bin) {
                if (h[bin] > 0 && 2 * (below[rc] + h[bin]) >= n[rc]) break;
                below[rc] += h[bin];
            }
            prefix[rc] = (prefix[rc] << bits) | bin;
            chosen_count[rc] = h[bin];
        }
        hi = pass.lo;
    }

    // The median of integer keys, read as values spread evenly over each
    // key's unit interval: between key - 1/2 and key + 1/2 by the share of
    // the middle rank that falls in the key's own count.  This keeps the
    // fraction of a count that averaging many noisy values carries.
    std::vector<RingLevels> out(g.rings);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned k = 0; k < g.rings; ++k) {
        RingLevels& ring = out[k];
        for (unsigned c = 0; c < channel_count; ++c) {
            std::size_t rc = std::size_t{k} * channel_count + c;
            ring.sites[c] = sites[rc];
            ring.clipped[c] = clipped[rc];
            if (n[rc] == 0) {
                ring.level[c] = nan;
                continue;
            }
            double key = prefix[rc] - 0.5 + (static_cast<double>(n[rc]) / 2 - static_cast<double>(below[rc])) / chosen_count[rc];
            ring.level[c] = (key - p.key_zero) / p.key_scale;
        }
        ring.r_mean = r_count[k] ? static_cast<double>(r_sum[k]) / r_unit / static_cast<double>(r_count[k]) : nan;
    }
    return out;
}
