#include "flatrings/measure.h"

#include "flatrings/level_select.h"
#include "flatrings/row_walk.h"
#include "flatrings/run_distance.h"
#include "flatrings/site_distance.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>

namespace {

constexpr unsigned none = ~0u;

// Rings narrower than this many pixels are taken in coarse rings of
// several at once, at least this wide: a ring's runs along a row cost a
// search for its edge each, and a band's hundreds of narrow rings, written
// site after site, would scatter the writes too widely for the cache.  A
// coarse ring's runs are long and its keys lie in a few places.  Each key
// carries its own ring, found from the site's distance on the vector unit,
// and a coarse ring's keys are sorted into its rings in the cache when
// their medians are read.
constexpr double narrow_ring_pixels = 32;

// Rings in a coarse ring, at most: the ring within it takes 8 bits of a
// key's 32 (a float TIFF's keys take 23 and the clipped mark one more).
constexpr unsigned max_fine = 256;

// The whole measurement's geometry: the centre, the edges of every ring
// and polar ring as squared distances, the sectors' edges.
struct Zones {
    SiteFrame frame;
    unsigned width = 0, height = 0, mid = 0;
    double cx = 0, cy = 0, half_diagonal = 1;
    double per_half_diagonal = 1;  // its inverse

    unsigned rings = 0;  // 0: no rings asked for
    float ring_scale = 0;
    std::vector<float> ring_starts;  // rings + 1 edges
    unsigned fine = 1;               // rings in a coarse ring; 1 when rings are wide

    unsigned sectors = 0;  // 0: no polar grid asked for
    float polar_scale = 0;
    float polar_starts[polar_rings + 1] = {};
    SectorEdges edges{min_sectors};
};

// How the values of one row fall into channels: value i of the row has
// channel chan[i % q] and key shift shift[i % q], and belongs to pixel
// i / spp.
struct RowChannels {
    unsigned q = 1, spp = 1;
    std::uint8_t chan[max_period] = {};
    std::uint32_t shift[max_period] = {};
};

RowChannels row_channels(const Picture& p, unsigned row) {
    RowChannels rc;
    rc.spp = p.samples;
    if (p.samples == 1) {
        rc.q = p.period;
        for (unsigned j = 0; j < p.period; ++j) {
            rc.chan[j] = p.channel[row % p.period][j];
            rc.shift[j] = p.shift[row % p.period][j];
        }
    } else {
        rc.q = p.samples;
        for (unsigned j = 0; j < p.samples; ++j) rc.chan[j] = static_cast<std::uint8_t>(j);
    }
    return rc;
}

// The distances d[i] of pixels begin + i, i in [0, n), of a row dy2 from
// the centre squared, as SiteFrame takes them (x0 = 0.5 - cx); and each
// one's ring less `lo`, of `rings` with `scale` rings per pixel.  Plain
// loops over plain arrays, for the vector unit.
void row_distances(float* __restrict d, unsigned begin, unsigned n, float x0, float dy2) {
    for (unsigned i = 0; i < n; ++i) {
        const float x = static_cast<float>(begin + i) + x0;
        d[i] = std::sqrt(x * x + dy2);
    }
}

void rings_of(const float* __restrict d, unsigned n, float scale, unsigned rings, unsigned lo, std::uint16_t* __restrict slot) {
    const float top = static_cast<float>(rings);
    for (unsigned i = 0; i < n; ++i) {
        const float q = std::min(d[i] * scale, top);
        slot[i] = static_cast<std::uint16_t>(static_cast<int>(q) - static_cast<int>(lo));
    }
}

// The first value index at or after `from` of stream j (those with
// index % q == j), and how many of the stream's values lie in [from, to).
// A Bayer row's period and an RGB pixel's are constants to the compiler,
// so that neither takes a division.
std::size_t stream_start(std::size_t from, unsigned j, unsigned q) {
    switch (q) {
        case 1: return from;
        case 2: return from + ((j - from) & 1);
        case 3: return from + (j + 3 - from % 3) % 3;
        default: return from + (j + q - from % q) % q;
    }
}

std::size_t stream_count(std::size_t from, std::size_t to, unsigned j, unsigned q) {
    const std::size_t i = stream_start(from, j, q);
    if (i >= to) return 0;
    switch (q) {
        case 1: return to - i;
        case 2: return (to - i + 1) / 2;
        case 3: return (to - i + 2) / 3;
        default: return (to - i + q - 1) / q;
    }
}

// One band's share of the work: rings [ring_lo, ring_hi) and the sectors
// [sector_lo, sector_hi) of polar rings [polar_lo, polar_hi), its cells.
//
// Every value of the band goes to one piece: a coarse ring's values by
// channel and by the cell they lie in (or none, beyond the polar ring),
// and the polar ring's values of rings of other bands by channel and
// cell.  A coarse ring's pieces lie one after another, so that it is one
// run of keys; a cell is a piece of each coarse ring and one of the
// others.  Each key is written once for both.
struct Job {
    unsigned ring_lo = 0, ring_hi = 0;
    unsigned fine = 1;  // rings in a coarse ring
    unsigned polar_lo = 0, polar_hi = 0;
    unsigned sector_lo = 0, sector_hi = 0;
    bool by_histograms = false;  // too many values to hold: two histogram passes

    unsigned slots() const { return ring_hi - ring_lo; }  // rings
    unsigned coarse() const { return (slots() + fine - 1) / fine; }
    unsigned sectors() const { return sector_hi - sector_lo; }
    unsigned cells() const { return (polar_hi - polar_lo) * sectors(); }
    unsigned cell_of(unsigned polar_ring, unsigned sector) const {
        return (polar_ring - polar_lo) * sectors() + sector - sector_lo;
    }
    unsigned cut() const { return cells() + 1; }  // pieces of a coarse ring and channel
    unsigned ring_piece(unsigned coarse_slot, unsigned c, unsigned cell) const {
        return (coarse_slot * channel_count + c) * cut() + cell;
    }
    unsigned other_piece(unsigned c, unsigned cell) const { return coarse() * channel_count * cut() + c * cells() + cell; }
    unsigned pieces() const { return coarse() * channel_count * cut() + channel_count * cells(); }
    // Groups whose medians are read: each ring by channel, then each cell.
    unsigned groups() const { return (slots() + cells()) * channel_count; }
    unsigned cell_group(unsigned cell, unsigned c) const { return (slots() + cell) * channel_count + c; }
};

// What the first walk over a band found, in row order, for the second:
// a run of one coarse ring and cell, or a run of one cell of another
// band's ring.
enum class Kind : std::uint8_t { ring_run, cell_run };
// A band's segments run to hundreds of thousands, written by one walk and
// read by the next: kept to 20 bytes.
struct Segment {
    std::uint32_t row, begin, end;
    std::uint32_t site;  // narrow rings: where the rings of its sites begin in site_rings
    std::uint16_t slot;  // the coarse ring's slot (ring_run)
    std::uint16_t cell;  // the cell, or the job's cells() for none
    Kind kind;
};

// Where a cell's unclipped values lie, summed exactly: their number, r in
// units of 2^-30, and their columns and rows.
struct CellSums {
    std::uint64_t n = 0;
    std::int64_t r = 0;
    std::uint64_t col = 0, row = 0;
};

// The smallest key and the largest valid key plus one (0 for none) that a
// piece's keys span, kept by the loops that put the keys, so that reading
// the median needs no pass of its own for them.
struct KeyRange {
    std::uint32_t lo = ~0u, top = 0;
    void add(std::uint32_t l, std::uint32_t t) {
        lo = std::min(lo, l);
        top = std::max(top, t);
    }
};

struct Worker {
    unsigned row_begin = 0, row_end = 0;
    std::vector<Segment> segments;
    std::vector<Segment> ring_runs;             // one half row's runs of coarse rings
    std::vector<unsigned> edges;                // and where they begin
    std::vector<std::uint16_t> site_rings;      // narrow rings: each site's ring slot
    std::vector<std::uint64_t> count, clipped;  // by piece
    // By ring slot: r of its values, in units of 2^-30, in two sums taken
    // in turn site by site, so that a site need not wait for the sum of
    // its neighbour in the same ring.
    std::vector<std::int64_t> ring_r;
    std::vector<CellSums> cells;
    std::vector<std::size_t> offset;  // by piece: where the next key goes
    std::vector<KeyRange> range;      // by piece: the keys it holds
    std::vector<float> dist;          // one row's distances
    std::vector<std::uint32_t> scratch, hist, sort_keys;
    std::vector<std::uint64_t> group_sites, group_clipped;  // histogram jobs: by group
};

// A value's key and what it carries, or the clip mark when it is clipped
// (at or above the saturation, or a float of 1 or more, or not a number).
// An entry of a narrow ring also carries the ring within its coarse ring,
// in the bits above the key's.
struct KeyForm {
    std::uint32_t clip = 65535;
    double scale = 1, zero = 0.5;  // a float's key: value * scale + zero, rounded down, at least 0
    std::uint32_t mask = ~0u;      // the key's bits in an entry, and the clip mark
    unsigned fine_shift = 32;      // where the ring within the coarse ring begins
};

template <class Value, class Entry>
Entry key_of(Value v, std::uint32_t shift, const KeyForm& f, bool& clipped) {
    if constexpr (std::is_same_v<Value, float>) {
        clipped = !(v < 1.0f);
        const double k = clipped ? 0.0 : std::max(0.0, static_cast<double>(v) * f.scale + f.zero);
        return static_cast<Entry>(clipped ? f.mask : static_cast<std::uint32_t>(k));
    } else {
        clipped = v >= f.clip;
        return static_cast<Entry>(clipped ? f.mask : v + shift);
    }
}

// Keys of the values i, i + q, ... below `end` into dst; returns how many
// of them were clipped and widens `range` by them.  With `fine`, each entry
// also carries the ring of its pixel less `base`, from fine[pixel].  The
// stride is a constant for the common layouts (2 for a Bayer row, 3 for an
// RGB pixel), and raw counts take no branch, so that the loop runs on the
// vector unit; 16-bit keys are compared as signed ones moved by 2^15,
// which it compares directly.
template <class Value, class Entry, unsigned Q>
std::uint32_t put_stream(const Value* v, std::size_t i, std::size_t end, unsigned q, std::uint32_t shift,
                         const KeyForm& f, Entry* dst, std::size_t& n, KeyRange& range,
                         const std::uint16_t* fine = nullptr, unsigned spp = 1, std::uint32_t base = 0) {
    const std::size_t step = Q ? Q : q;
    std::uint32_t clipped = 0;
    std::size_t k = 0;
    const std::uint32_t mark = f.mask;
    if constexpr (std::is_same_v<Value, float>) {
        std::uint32_t lo = ~0u, top = 0;
        std::size_t pixel = i / spp;
        const std::size_t pixel_step = step / spp;
        for (; i < end; i += step, pixel += pixel_step, ++k) {
            bool c;
            const std::uint32_t key = key_of<Value, Entry>(v[i], shift, f, c);
            dst[k] = static_cast<Entry>(fine ? key | (fine[pixel] - base) << f.fine_shift : key);
            clipped += c;
            lo = std::min(lo, key);
            top = std::max(top, (key + 1) & mark);
        }
        range.add(lo, top);
    } else if (fine) {
        // The pixel of value i: a filter array's values are its pixels, an
        // RGB pixel's three values one pixel.
        std::size_t pixel = i / spp;
        const std::size_t pixel_step = step / spp;
        const unsigned at = f.fine_shift;
        const std::uint32_t clip = f.clip;
        std::uint32_t lo = ~0u, top = 0;
        for (; i < end; i += step, pixel += pixel_step, ++k) {
            const std::uint32_t value = v[i];
            const std::uint32_t over = -static_cast<std::uint32_t>(value >= clip);
            const std::uint32_t key = ((value + shift) & ~over) | (mark & over);
            dst[k] = static_cast<Entry>(key | (fine[pixel] - base) << at);
            clipped += value >= clip;
            lo = std::min(lo, key);
            top = std::max(top, (key + 1) & mark);
        }
        range.add(lo, top);
    } else if constexpr (sizeof(Entry) == 2) {
        const std::uint16_t add = static_cast<std::uint16_t>(shift);
        const std::uint32_t clip = f.clip;
        std::int16_t lo = INT16_MAX, top = INT16_MIN;
        for (; i < end; i += step, ++k) {
            const std::uint16_t value = v[i];
            const auto over = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(value >= clip));
            const auto key = static_cast<std::uint16_t>((static_cast<std::uint16_t>(value + add) & static_cast<std::uint16_t>(~over)) | over);
            dst[k] = key;
            clipped += value >= clip;
            const auto a = static_cast<std::int16_t>(key ^ 0x8000);
            const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(key + 1) ^ 0x8000);
            lo = a < lo ? a : lo;
            top = b > top ? b : top;
        }
        range.add(static_cast<std::uint16_t>(lo ^ 0x8000), static_cast<std::uint16_t>(top ^ 0x8000));
    } else {
        const std::uint32_t clip = f.clip;
        std::uint32_t lo = ~0u, top = 0;
        for (; i < end; i += step, ++k) {
            const std::uint32_t value = v[i];
            const std::uint32_t over = -static_cast<std::uint32_t>(value >= clip);
            const std::uint32_t key = ((value + shift) & ~over) | (mark & over);
            dst[k] = static_cast<Entry>(key);
            clipped += value >= clip;
            lo = std::min(lo, key);
            top = std::max(top, (key + 1) & mark);
        }
        range.add(lo, top);
    }
    n = k;
    return clipped;
}

// A Bayer row's run: values v[0, n) of columns of alternating streams,
// the first of stream `first` (0 or 1), both streams' keys put in one loop
// over pairs of values that the vector unit takes eight at a time.
// Returns the clipped values of each stream in clipped[].
template <class Entry>
void put_pairs(const std::uint16_t* v, std::size_t n, unsigned first, const std::uint32_t* shift, const KeyForm& f,
               Entry* const* dst, std::size_t* put, KeyRange* range, std::uint32_t* clipped) {
    const std::uint32_t clip = f.clip, mark = f.mask;
    std::uint32_t lo[2] = {~0u, ~0u}, top[2] = {0, 0};
    auto one = [&](std::uint16_t value, unsigned s) {
        const bool over = value >= clip;
        const std::uint32_t key = over ? mark : value + shift[s];
        dst[s][put[s]++] = static_cast<Entry>(key);
        clipped[s] += over;
        lo[s] = std::min(lo[s], key);
        top[s] = std::max(top[s], (key + 1) & mark);
    };
    std::size_t i = 0;
    if (first == 1 && n > 0) one(v[i++], 1);
    const std::size_t pairs = (n - i) / 2;
    Entry* __restrict a = dst[0] + put[0];
    Entry* __restrict b = dst[1] + put[1];
    const std::uint16_t* __restrict src = v + i;
    if constexpr (sizeof(Entry) == 2) {
        const auto add_a = static_cast<std::uint16_t>(shift[0]), add_b = static_cast<std::uint16_t>(shift[1]);
        std::int16_t lo_a = INT16_MAX, lo_b = INT16_MAX, top_a = INT16_MIN, top_b = INT16_MIN;
        std::uint32_t cl_a = 0, cl_b = 0;
        for (std::size_t t = 0; t < pairs; ++t) {
            const std::uint16_t x = src[2 * t], y = src[2 * t + 1];
            const auto ox = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(x >= clip));
            const auto oy = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(y >= clip));
            const auto kx = static_cast<std::uint16_t>((static_cast<std::uint16_t>(x + add_a) & static_cast<std::uint16_t>(~ox)) | ox);
            const auto ky = static_cast<std::uint16_t>((static_cast<std::uint16_t>(y + add_b) & static_cast<std::uint16_t>(~oy)) | oy);
            a[t] = kx;
            b[t] = ky;
            cl_a += x >= clip;
            cl_b += y >= clip;
            const auto sx = static_cast<std::int16_t>(kx ^ 0x8000), sy = static_cast<std::int16_t>(ky ^ 0x8000);
            const auto tx = static_cast<std::int16_t>(static_cast<std::uint16_t>(kx + 1) ^ 0x8000);
            const auto ty = static_cast<std::int16_t>(static_cast<std::uint16_t>(ky + 1) ^ 0x8000);
            lo_a = sx < lo_a ? sx : lo_a;
            lo_b = sy < lo_b ? sy : lo_b;
            top_a = tx > top_a ? tx : top_a;
            top_b = ty > top_b ? ty : top_b;
        }
        if (pairs) {
            lo[0] = std::min(lo[0], std::uint32_t{static_cast<std::uint16_t>(lo_a ^ 0x8000)});
            lo[1] = std::min(lo[1], std::uint32_t{static_cast<std::uint16_t>(lo_b ^ 0x8000)});
            top[0] = std::max(top[0], std::uint32_t{static_cast<std::uint16_t>(top_a ^ 0x8000)});
            top[1] = std::max(top[1], std::uint32_t{static_cast<std::uint16_t>(top_b ^ 0x8000)});
        }
        clipped[0] += cl_a;
        clipped[1] += cl_b;
    } else {
        for (std::size_t t = 0; t < pairs; ++t) {
            const std::uint32_t x = src[2 * t], y = src[2 * t + 1];
            const std::uint32_t ox = -static_cast<std::uint32_t>(x >= clip), oy = -static_cast<std::uint32_t>(y >= clip);
            const std::uint32_t kx = ((x + shift[0]) & ~ox) | (mark & ox), ky = ((y + shift[1]) & ~oy) | (mark & oy);
            a[t] = static_cast<Entry>(kx);
            b[t] = static_cast<Entry>(ky);
            clipped[0] += x >= clip;
            clipped[1] += y >= clip;
            lo[0] = std::min(lo[0], kx);
            lo[1] = std::min(lo[1], ky);
            top[0] = std::max(top[0], (kx + 1) & mark);
            top[1] = std::max(top[1], (ky + 1) & mark);
        }
    }
    put[0] += pairs;
    put[1] += pairs;
    i += 2 * pairs;
    if (i < n) one(v[i], 0);
    range[0].add(lo[0], top[0]);
    range[1].add(lo[1], top[1]);
}

template <class Value, class Entry>
class Scan {
public:
    Scan(const Picture& p, const Zones& z, unsigned threads, std::size_t budget, Measurement& out)
        : p_(p), z_(z), budget_(budget), out_(out), workers_(threads), sync_(threads) {
        form_.clip = p.clip;
        form_.scale = p.key_scale;
        form_.zero = p.key_zero + 0.5;
        if constexpr (sizeof(Entry) == 4) {
            // The clip mark above every key, and the rest of the bits for
            // the ring within a coarse ring.
            form_.fine_shift = p.key_bits + 1;
            form_.mask = (1u << form_.fine_shift) - 1;
        } else {
            form_.mask = 0xFFFF;
        }
        // Bands of whole polar rings, as many together as the budget
        // holds by the area they cover: the fewer the bands, the fewer
        // times each row is visited, and the longer its pieces.
        const unsigned step = z.fine;
        const double per_pixel = static_cast<double>(p.samples * sizeof(Entry) + (step > 1 ? sizeof(std::uint16_t) : 0));
        unsigned band = 0;
        while (band < polar_rings) {
            unsigned last = band + 1;
            while (last < polar_rings && per_pixel * pixels_within(z, band, last + 1) < 0.8 * static_cast<double>(budget))
                ++last;
            Job job;
            job.fine = step;
            if (z.rings) {
                // A coarse ring belongs to the band of its inner edge.
                const unsigned coarse = (z.rings + step - 1) / step;
                auto first = [&](unsigned b) {
                    return static_cast<unsigned>(
                        std::min<std::uint64_t>(z.rings, (std::uint64_t{b} * coarse + polar_rings - 1) / polar_rings * step));
                };
                job.ring_lo = first(band);
                job.ring_hi = first(last);
            }
            if (z.sectors) {
                job.polar_lo = band;
                job.polar_hi = last;
                job.sector_hi = z.sectors;
            }
            if (job.groups()) jobs_.push_back(job);
            band = last;
        }
    }

    // The area of the picture between polar rings lo and hi, in pixels:
    // what lies within the outer circle less what lies within the inner.
    static double pixels_within(const Zones& z, unsigned lo, unsigned hi) {
        auto disc = [&](double radius) {
            // The area of the disc within the picture, quarter by quarter.
            double area = 0;
            for (double a : {z.cx, z.width - z.cx})
                for (double b : {z.cy, z.height - z.cy}) area += quarter(radius, a, b);
            return area;
        };
        return disc(hi * z.half_diagonal / polar_rings) - disc(lo * z.half_diagonal / polar_rings);
    }

    // The area of a quarter disc of radius r within the rectangle [0, a) x
    // [0, b) of its quadrant.
    static double quarter(double r, double a, double b) {
        if (r <= 0 || a <= 0 || b <= 0) return 0;
        if (r * r >= a * a + b * b) return a * b;
        // Below the circle and within [0, a): the integral of min(b,
        // sqrt(r^2 - x^2)) over x.
        auto under = [&](double x) { return (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(std::min(1.0, x / r))) / 2; };
        const double x0 = r > b ? std::sqrt(r * r - b * b) : 0, x1 = std::min(a, r);
        return b * std::min(x0, x1) + (x1 > x0 ? under(x1) - under(x0) : 0);
    }

    void run() {
        std::vector<std::thread> crew;
        for (unsigned t = 1; t < workers_.size(); ++t) crew.emplace_back([this, t] { work(t); });
        work(0);
        for (std::thread& w : crew) w.join();
    }

private:
    const Picture& p_;
    const Zones& z_;
    const std::size_t budget_;
    Measurement& out_;
    KeyForm form_;
    std::vector<Job> jobs_;
    std::vector<Worker> workers_;
    std::barrier<> sync_;
    bool go_on_ = true;  // the job in hand passed its check (not split)
    std::unique_ptr<Entry[]> keys_;
    std::vector<std::size_t> base_, total_;  // by piece
    std::vector<std::uint64_t> clipped_;     // by piece, all threads
    // By group: the median, and the values and the clipped among them.
    std::vector<double> level_;
    std::vector<std::uint64_t> sites_, clipped_of_;
    std::vector<std::uint32_t> prefix_;  // histogram jobs: each group's top bits
    std::vector<std::uint64_t> below_;
    std::atomic<unsigned> next_group_{0};

    static constexpr unsigned top_bits = 12;
    // The counts of a coarse ring's histograms side by side, at most: 1 MB,
    // what a core's cache holds.
    static constexpr std::size_t max_side_by_side = std::size_t{1} << 18;
    static constexpr unsigned copies = 4;  // histograms of a group in histogram jobs

    const Value* row_values(unsigned row) const {
        if constexpr (std::is_same_v<Value, float>)
            return p_.f32 + std::size_t{row} * p_.stride;
        else
            return p_.u16 + std::size_t{row} * p_.stride;
    }

    // Every thread runs every job, phase by phase; thread 0 does the
    // serial steps between them.
    void work(unsigned t) {
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            if (t == 0) plan_rows(jobs_[i]);
            sync_.arrive_and_wait();
            count(jobs_[i], workers_[t]);
            sync_.arrive_and_wait();
            if (t == 0) go_on_ = settle(i);
            sync_.arrive_and_wait();
            if (!go_on_) continue;
            const Job job = jobs_[i];
            if (job.by_histograms) {
                histogram_pass(job, workers_[t], 1);
                sync_.arrive_and_wait();
                if (t == 0) read_histograms(job, 1);
                sync_.arrive_and_wait();
                if (p_.key_bits > top_bits) {
                    histogram_pass(job, workers_[t], 2);
                    sync_.arrive_and_wait();
                    if (t == 0) read_histograms(job, 2);
                }
            } else {
                scatter(job, workers_[t]);
                sync_.arrive_and_wait();
                if (t == 0) sum_clipped(job);
                sync_.arrive_and_wait();
                select(job, workers_[t]);
            }
            sync_.arrive_and_wait();
            if (t == 0) fold(job);
        }
    }

    // The thresholds of a job's zones: its rings and its polar rings.
    float ring_start(const Job& j) const { return z_.ring_starts[j.ring_lo]; }
    float ring_end(const Job& j) const { return z_.ring_starts[j.ring_hi]; }
    float polar_start(const Job& j) const { return z_.polar_starts[j.polar_lo]; }
    float polar_end(const Job& j) const { return z_.polar_starts[j.polar_hi]; }
    float outer(const Job& j) const {
        float t = 0;
        if (j.slots()) t = ring_end(j);
        if (j.cells()) t = std::max(t, polar_end(j));
        return t;
    }

    // Rows to threads, each an equal share of the job's work as circles
    // estimate it: a row's sites in the job's zones, and its runs of rings,
    // each of which costs the walks about as much as forty sites.
    void plan_rows(const Job& j) {
        const unsigned threads = static_cast<unsigned>(workers_.size());
        if (threads == 1) {
            workers_[0].row_begin = 0;
            workers_[0].row_end = p_.height;
            return;
        }
        double inner = 1e300, outer_radius = 0;
        if (j.slots()) {
            inner = std::sqrt(static_cast<double>(ring_start(j)));
            outer_radius = std::sqrt(static_cast<double>(ring_end(j)));
        }
        if (j.cells()) {
            inner = std::min(inner, std::sqrt(static_cast<double>(polar_start(j))));
            outer_radius = std::max(outer_radius, std::sqrt(static_cast<double>(polar_end(j))));
        }
        auto chord = [&](double radius, double dy) {
            const double h = std::sqrt(std::max(0.0, radius * radius - dy * dy));
            return std::max(0.0, std::min(static_cast<double>(p_.width), z_.cx + h) - std::max(0.0, z_.cx - h));
        };
        const double run_width = j.slots() ? z_.half_diagonal * j.fine / z_.rings : 1e300;
        std::vector<double> weight(p_.height);
        double sum = 0;
        for (unsigned row = 0; row < p_.height; ++row) {
            const double dy = row + 0.5 - z_.cy;
            double runs = 0;
            const double nearest = std::max(std::fabs(dy), inner);
            for (double across : {z_.cx, p_.width - z_.cx}) {
                const double farthest = std::min(outer_radius, std::hypot(across, dy));
                if (farthest > nearest) runs += (farthest - nearest) / run_width + 1;
            }
            weight[row] = chord(outer_radius, dy) - chord(inner, dy) + 40 * runs + 40;
            sum += weight[row];
        }
        unsigned row = 0;
        double so_far = 0;
        for (unsigned t = 0; t < threads; ++t) {
            workers_[t].row_begin = row;
            const double goal = sum * (t + 1) / threads;
            while (row < p_.height && (t + 1 == threads || so_far + weight[row] / 2 < goal)) so_far += weight[row++];
            workers_[t].row_end = row;
        }
    }

    // The sum of r over pixels [begin, end) of a row, and a sum of r in
    // units of 2^-30.
    double run_r(unsigned row, unsigned begin, unsigned end) const {
        return run_distance(begin + 0.5 - z_.cx, end - begin, row + 0.5 - z_.cy) * z_.per_half_diagonal;
    }
    static std::int64_t r_fixed(double r) { return static_cast<std::int64_t>(r * r_unit + 0.5); }  // r >= 0

    // Counts the values of pixels [begin, end) of a row by channel, into
    // counts[channel * stride].
    static void count_values(const RowChannels& rc, unsigned begin, unsigned end, std::uint64_t* counts,
                             std::size_t stride) {
        const std::size_t first = std::size_t{begin} * rc.spp, last = std::size_t{end} * rc.spp;
        for (unsigned j = 0; j < rc.q; ++j) counts[rc.chan[j] * stride] += stream_count(first, last, j, rc.q);
    }

    void add_to_cell(Worker& w, unsigned cell, const RowChannels& rc, unsigned row, unsigned begin, unsigned end,
                     double r) const {
        CellSums& sums = w.cells[cell];
        const std::uint64_t pixels = end - begin;
        sums.n += rc.spp * pixels;
        sums.r += rc.spp * r_fixed(r);
        sums.col += rc.spp * ((std::uint64_t{begin} + end - 1) * pixels / 2);
        sums.row += rc.spp * std::uint64_t{row} * pixels;
    }

    // The first walk: every site of the job's zones in this thread's rows,
    // its ring and cell found once and counted, and the runs kept.  In
    // each half of a row the job's rings and its polar ring are each one
    // span of columns.  Their union is cut where either begins or ends and
    // where the row crosses a sector's edge, and each piece goes to a ring
    // (and its cell, or none) or, outside the rings, to a cell alone.  The
    // sums of r are taken over each ring's run and each cell's run as a
    // whole, whatever cuts them, so that how the bands are split never
    // changes a bit of them.
    void count(const Job& j, Worker& w) {
        w.segments.clear();
        w.site_rings.clear();
        w.count.assign(j.pieces(), 0);
        w.clipped.assign(j.pieces(), 0);
        w.range.assign(j.pieces(), KeyRange{});
        w.ring_r.assign(2 * std::size_t{j.slots()}, 0);
        w.cells.assign(j.cells(), CellSums{});
        w.dist.resize(p_.width);
        const float limit = outer(j);
        const unsigned none_cell = j.cells();
        SectorRuns runs;
        for (unsigned row = w.row_begin; row < w.row_end; ++row) {
            const RowSites s(z_.frame, p_.width, z_.mid, row);
            if (s.dy2 >= limit) continue;
            const RowChannels rc = row_channels(p_, row);
            for (unsigned half = 0; half < 2; ++half) {
                const Span rings = j.slots() ? zone_span(s, half, ring_start(j), ring_end(j)) : Span{};
                const Span polar = j.cells() ? zone_span(s, half, polar_start(j), polar_end(j)) : Span{};
                if (rings.empty() && polar.empty()) continue;
                w.ring_runs.clear();
                if (!rings.empty()) ring_runs(j, s, half, rc, rings, w);
                unsigned cut[2 * polar_rings + max_sectors + 4];
                unsigned cuts = 0;
                for (unsigned edge : {rings.begin, rings.end}) cut[cuts++] = edge;
                // The polar rings' runs and the sectors' runs of the polar
                // span; each cell's sums over their meeting.
                Segment polar_runs[polar_rings];
                unsigned polar_count = 0;
                runs.count = 0;
                if (!polar.empty()) {
                    for (unsigned col = polar.begin; col < polar.end;) {
                        const unsigned p = band_of(s.d2(col), z_.polar_scale, polar_rings);
                        const unsigned stop =
                            zone_run_end(s, half, z_.polar_starts[p], z_.polar_starts[p + 1], col, polar.end);
                        polar_runs[polar_count++] = {row, col, stop, 0, static_cast<std::uint16_t>(p), 0, Kind::cell_run};
                        cut[cuts++] = col;
                        col = stop;
                    }
                    cut[cuts++] = polar.end;
                    sector_runs(s, z_.edges, polar, runs);
                    for (unsigned k = 0; k < runs.count; ++k) {
                        const SectorRun& run = runs.run[k];
                        if (k > 0) cut[cuts++] = run.begin;
                        if (run.sector < j.sector_lo || run.sector >= j.sector_hi) continue;
                        for (unsigned q = 0; q < polar_count; ++q) {
                            const unsigned from = std::max(run.begin, polar_runs[q].begin);
                            const unsigned to = std::min(run.end, polar_runs[q].end);
                            if (from < to)
                                add_to_cell(w, j.cell_of(polar_runs[q].slot, run.sector), rc, row, from, to,
                                            run_r(row, from, to));
                        }
                    }
                }
                std::sort(cut, cut + cuts);
                unsigned next_run = 0, next_polar = 0, next_ring = 0;
                for (unsigned k = 0; k + 1 < cuts; ++k) {
                    const unsigned begin = cut[k], end = cut[k + 1];
                    if (begin >= end) continue;
                    const bool in_rings = begin >= rings.begin && begin < rings.end;
                    const bool in_polar = begin >= polar.begin && begin < polar.end;
                    if (!in_rings && !in_polar) continue;
                    unsigned cell = none_cell;
                    if (in_polar) {
                        while (runs.run[next_run].end <= begin) ++next_run;
                        while (polar_runs[next_polar].end <= begin) ++next_polar;
                        const unsigned sector = runs.run[next_run].sector;
                        if (sector < j.sector_lo || sector >= j.sector_hi) {
                            if (!in_rings) continue;  // a sector another job measures
                        } else {
                            cell = j.cell_of(polar_runs[next_polar].slot, sector);
                        }
                    }
                    if (!in_rings) {
                        w.segments.push_back({row, begin, end, 0, 0, static_cast<std::uint16_t>(cell), Kind::cell_run});
                        count_values(rc, begin, end, w.count.data() + j.other_piece(0, cell), none_cell);
                        continue;
                    }
                    // The coarse rings' runs within the piece.
                    while (w.ring_runs[next_ring].end <= begin) ++next_ring;
                    for (unsigned r = next_ring; r < w.ring_runs.size() && w.ring_runs[r].begin < end; ++r) {
                        const Segment& run = w.ring_runs[r];
                        const unsigned from = std::max(begin, run.begin), to = std::min(end, run.end);
                        w.segments.push_back({row, from, to, run.site + (from - run.begin), run.slot,
                                              static_cast<std::uint16_t>(cell), Kind::ring_run});
                        count_values(rc, from, to, w.count.data() + j.ring_piece(run.slot, 0, cell), j.cut());
                    }
                }
            }
        }
    }

    // The runs of coarse rings in a span of one half of a row, each found
    // from the coarse ring's edge.  Wide rings: r summed over each run.
    // Narrow: each site's distance, four at a time, its ring and its r from
    // it, and r summed site by site.
    void ring_runs(const Job& j, const RowSites& s, unsigned half, const RowChannels& rc, Span span, Worker& w) const {
        std::size_t site0 = 0;
        if (j.fine > 1) {
            const unsigned n = span.end - span.begin;
            float* d = w.dist.data();
            row_distances(d, span.begin, n, z_.frame.x0, s.dy2);
            site0 = w.site_rings.size();
            w.site_rings.resize(site0 + n);
            std::uint16_t* slots = w.site_rings.data() + site0;
            rings_of(d, n, z_.ring_scale, z_.rings, j.ring_lo, slots);
            const double per_pixel = rc.spp * r_unit / z_.half_diagonal;
            for (unsigned i = 0; i < n; ++i)
                w.ring_r[2 * slots[i] + (i & 1)] += static_cast<std::int64_t>(static_cast<double>(d[i]) * per_pixel + 0.5);
        }
        if (j.fine == 1) {
            const unsigned k_first = band_of(s.d2(span.begin), z_.ring_scale, z_.rings);
            const unsigned k_last = band_of(s.d2(span.end - 1), z_.ring_scale, z_.rings);
            w.edges.resize(std::max(k_first, k_last) - std::min(k_first, k_last) + 2);
            const unsigned runs = band_edges(s, half, span, z_.ring_starts.data(), k_first, k_last, w.edges.data());
            for (unsigned i = 0; i < runs; ++i) {
                const unsigned begin = w.edges[i], end = w.edges[i + 1];
                if (begin >= end) continue;
                const unsigned m = (half == 1 ? k_first + i : k_first - i) - j.ring_lo;
                w.ring_runs.push_back({s.row, begin, end, 0, static_cast<std::uint16_t>(m), 0, Kind::ring_run});
                w.ring_r[2 * m] += rc.spp * r_fixed(run_r(s.row, begin, end));
            }
            return;
        }
        unsigned col = span.begin;
        while (col < span.end) {
            unsigned m, stop;
            {
                // The sites' rings rise along the right half and fall
                // along the left: a coarse ring's run ends where they
                // leave it.
                const std::uint16_t* slots = w.site_rings.data() + site0 - span.begin;
                m = slots[col] / j.fine;
                const unsigned from = m * j.fine, to = from + j.fine;
                const std::uint16_t* found = std::partition_point(slots + col + 1, slots + span.end, [&](std::uint16_t k) {
                    return half == 0 ? k >= from : k < to;
                });
                stop = static_cast<unsigned>(found - slots);
            }
            w.ring_runs.push_back({s.row, col, stop, static_cast<std::uint32_t>(site0 + (col - span.begin)),
                                   static_cast<std::uint16_t>(m), 0, Kind::ring_run});
            col = stop;
        }
    }

    // Between the walks: each piece's place among the keys, or the job
    // split when they would not fit in the budget.
    bool settle(std::size_t index) {
        const Job job = jobs_[index];
        const unsigned pieces = job.pieces();
        total_.assign(pieces, 0);
        std::size_t keys = 0, sites = 0;
        for (const Worker& w : workers_) {
            for (unsigned g = 0; g < pieces; ++g) total_[g] += w.count[g];
            sites += w.site_rings.size();
        }
        for (std::size_t n : total_) keys += n;
        if (!job.by_histograms && keys * sizeof(Entry) + sites * sizeof(std::uint16_t) > budget_) {
            split(job);
            return false;
        }
        level_.assign(job.groups(), std::numeric_limits<double>::quiet_NaN());
        sites_.assign(job.groups(), 0);
        clipped_of_.assign(job.groups(), 0);
        if (job.by_histograms) return true;
        base_.resize(pieces);
        for (Worker& w : workers_) w.offset.resize(pieces);
        std::size_t at = 0;
        for (unsigned g = 0; g < pieces; ++g) {
            base_[g] = at;
            for (Worker& w : workers_) {
                w.offset[g] = at;
                at += w.count[g];
            }
        }
        // Room for the largest band the budget allows, taken once: a new
        // allocation for each band would be new pages, each a fault that
        // the threads would wait on in turn.  Pages never written cost
        // nothing.
        if (!keys_) keys_.reset(new Entry[budget_ / sizeof(Entry) + 1]);
        next_group_ = 0;
        return true;
    }

    // A band too large for the budget: its rings and its cells apart, then
    // halves of either (polar rings before sectors), then a single ring or
    // cell by histograms.
    void split(const Job& job) {
        Job a = job, b = job;
        if (job.slots() && job.cells()) {
            a.polar_lo = a.polar_hi = a.sector_lo = a.sector_hi = 0;
            b.ring_lo = b.ring_hi = 0;
        } else if (job.slots()) {
            if (job.coarse() == 1) {
                a.by_histograms = true;
                jobs_.push_back(a);
                return;
            }
            a.ring_hi = b.ring_lo = job.ring_lo + job.coarse() / 2 * job.fine;
        } else if (job.polar_hi - job.polar_lo > 1) {
            a.polar_hi = b.polar_lo = job.polar_lo + (job.polar_hi - job.polar_lo) / 2;
        } else if (job.sectors() > 1) {
            a.sector_hi = b.sector_lo = job.sector_lo + job.sectors() / 2;
        } else {
            a.by_histograms = true;
            jobs_.push_back(a);
            return;
        }
        jobs_.push_back(a);
        jobs_.push_back(b);
    }

    // The ring slot of pixel `col` of a ring run.
    unsigned slot_of(const Job& j, const Segment& seg, unsigned col, const Worker& w) const {
        return j.fine == 1 ? seg.slot : w.site_rings[seg.site + (col - seg.begin)];
    }

    // The clipped value of pixel `col` leaves the sums of its ring and of
    // its cell.
    void drop_clipped(const Job& j, const Segment& seg, unsigned col, Worker& w) const {
        const std::int64_t r = r_fixed(std::hypot(col + 0.5 - z_.cx, seg.row + 0.5 - z_.cy) / z_.half_diagonal);
        if (seg.kind == Kind::ring_run) w.ring_r[2 * slot_of(j, seg, col, w)] -= r;
        if (seg.cell < j.cells()) {
            CellSums& sums = w.cells[seg.cell];
            sums.n -= 1;
            sums.r -= r;
            sums.col -= col;
            sums.row -= seg.row;
        }
    }

    // The piece of a segment's values of channel c.
    static unsigned piece_of(const Job& j, const Segment& seg, unsigned c) {
        return seg.kind == Kind::cell_run ? j.other_piece(c, seg.cell) : j.ring_piece(seg.slot, c, seg.cell);
    }

    // The second walk: every value's key to its piece's place.
    void scatter(const Job& j, Worker& w) {
        Entry* keys = keys_.get();
        unsigned rc_row = none;
        RowChannels rc;
        // The sites of a band lie in short pieces of many rows, which the
        // memory's own prefetching does not foresee: each segment's values
        // are asked for a few segments ahead.
        constexpr std::size_t ahead = 16;
        const std::size_t value_size = sizeof(Value) * p_.samples;
        for (std::size_t idx = 0; idx < w.segments.size(); ++idx) {
            if (idx + ahead < w.segments.size()) {
                const Segment& next = w.segments[idx + ahead];
                const char* from = reinterpret_cast<const char*>(row_values(next.row)) + next.begin * value_size;
                const char* to = reinterpret_cast<const char*>(row_values(next.row)) + next.end * value_size;
                for (; from < to; from += 64) __builtin_prefetch(from);
            }
            const Segment& seg = w.segments[idx];
            if (seg.row != rc_row) {
                rc = row_channels(p_, seg.row);
                rc_row = seg.row;
            }
            const Value* values = row_values(seg.row);
            // The rings of a narrow ring run's sites, by the pixel's column,
            // and the first ring of its coarse ring.
            const bool fine = seg.kind == Kind::ring_run && j.fine > 1;
            const std::uint16_t* rings = fine ? w.site_rings.data() + seg.site - seg.begin : nullptr;
            const std::uint32_t base = seg.slot * j.fine;
            if constexpr (!std::is_same_v<Value, float>) {
                if (rc.q == 2 && !fine) {
                    put_pair_run(j, seg, rc, values, w);
                    continue;
                }
            }
            const std::size_t first = std::size_t{seg.begin} * rc.spp, last = std::size_t{seg.end} * rc.spp;
            for (unsigned s = 0; s < rc.q; ++s) {
                const std::size_t i = stream_start(first, s, rc.q);
                if (i >= last) continue;
                const unsigned g = piece_of(j, seg, rc.chan[s]);
                std::size_t n = 0;
                std::uint32_t clipped;
                Entry* dst = keys + w.offset[g];
                if (rc.q == 2)
                    clipped = put_stream<Value, Entry, 2>(values, i, last, rc.q, rc.shift[s], form_, dst, n, w.range[g], rings, rc.spp, base);
                else if (rc.q == 3)
                    clipped = put_stream<Value, Entry, 3>(values, i, last, rc.q, rc.shift[s], form_, dst, n, w.range[g], rings, rc.spp, base);
                else
                    clipped = put_stream<Value, Entry, 0>(values, i, last, rc.q, rc.shift[s], form_, dst, n, w.range[g], rings, rc.spp, base);
                w.offset[g] += n;
                if (clipped == 0) continue;
                w.clipped[g] += clipped;
                for (std::size_t k = 0; k < n; ++k)
                    if ((dst[k] & form_.mask) == form_.mask)
                        drop_clipped(j, seg, static_cast<unsigned>((i + k * rc.q) / rc.spp), w);
            }
        }
    }

    // A run of a Bayer row (two channels, one site each), both channels in
    // one loop.
    void put_pair_run(const Job& j, const Segment& seg, const RowChannels& rc, const Value* values, Worker& w) {
        const unsigned g[2] = {piece_of(j, seg, rc.chan[0]), piece_of(j, seg, rc.chan[1])};
        Entry* const dst[2] = {keys_.get() + w.offset[g[0]], keys_.get() + w.offset[g[1]]};
        std::size_t put[2] = {0, 0};
        std::uint32_t clipped[2] = {0, 0};
        KeyRange range[2];
        put_pairs<Entry>(values + seg.begin, seg.end - seg.begin, seg.begin & 1, rc.shift, form_, dst, put, range, clipped);
        for (unsigned s = 0; s < 2; ++s) {
            w.offset[g[s]] += put[s];
            w.range[g[s]].add(range[s].lo, range[s].top);
            if (clipped[s] == 0) continue;
            w.clipped[g[s]] += clipped[s];
            // The clipped values of stream s, column by column.
            for (std::size_t k = 0; k < put[s]; ++k)
                if ((dst[s][k] & form_.mask) == form_.mask) {
                    const unsigned col = seg.begin + static_cast<unsigned>((seg.begin & 1) == s ? 2 * k : 2 * k + 1);
                    drop_clipped(j, seg, col, w);
                }
        }
    }

    void sum_clipped(const Job& j) {
        clipped_.assign(j.pieces(), 0);
        for (const Worker& w : workers_)
            for (unsigned g = 0; g < j.pieces(); ++g) clipped_[g] += w.clipped[g];
    }

    // The pieces of a cell's keys: one of each coarse ring, one of others.
    template <class F>
    void cell_pieces(const Job& j, unsigned cell, unsigned c, F&& f) const {
        for (unsigned m = 0; m < j.coarse(); ++m) f(j.ring_piece(m, c, cell));
        f(j.other_piece(c, cell));
    }

    // The medians, taken in turn by the threads: first each coarse ring
    // and channel (its pieces one run of keys), then each cell.
    void select(const Job& j, Worker& w) {
        // The cells first, the largest groups, so that the threads end
        // together on the rings.
        const unsigned cell_items = j.cells() * channel_count, items = cell_items + j.coarse() * channel_count;
        std::vector<KeySpan<Entry>> spans;
        const Entry mask = static_cast<Entry>(form_.mask);
        for (unsigned item; (item = next_group_.fetch_add(1)) < items;) {
            if (item >= cell_items) {
                const unsigned ring_item = item - cell_items;
                select_coarse(j, ring_item / channel_count, ring_item % channel_count, w);
                continue;
            }
            const unsigned cell = item / channel_count, c = item % channel_count;
            spans.clear();
            std::uint64_t total = 0, clipped = 0;
            KeyRange range;
            cell_pieces(j, cell, c, [&](unsigned piece) {
                total += total_[piece];
                clipped += clipped_[piece];
                if (total_[piece]) spans.push_back({keys_.get() + base_[piece], total_[piece]});
                for (const Worker& other : workers_) range.add(other.range[piece].lo, other.range[piece].top);
            });
            const unsigned g = j.cell_group(cell, c);
            level_[g] = median_key(spans.data(), spans.size(), total - clipped, mask, range.lo, range.top - 1, w.scratch);
            sites_[g] = total;
            clipped_of_[g] = clipped;
        }
    }

    // A coarse ring's rings of one channel: its keys (its pieces lie one
    // after the other), sorted by the ring each carries when there are
    // several, then each ring's median.
    void select_coarse(const Job& j, unsigned m, unsigned c, Worker& w) {
        const unsigned first_piece = j.ring_piece(m, c, 0);
        std::size_t total = 0;
        std::uint64_t clipped = 0;
        KeyRange range;
        for (unsigned k = 0; k < j.cut(); ++k) {
            total += total_[first_piece + k];
            clipped += clipped_[first_piece + k];
            for (const Worker& other : workers_) range.add(other.range[first_piece + k].lo, other.range[first_piece + k].top);
        }
        const Entry* keys = keys_.get() + base_[first_piece];
        const Entry mask = static_cast<Entry>(form_.mask);
        const unsigned first_ring = m * j.fine;
        if (j.fine == 1) {
            const KeySpan<Entry> span{keys, total};
            const unsigned g = first_ring * channel_count + c;
            level_[g] = median_key(&span, 1, total - clipped, mask, range.lo, range.top - 1, w.scratch);
            sites_[g] = total;
            clipped_of_[g] = clipped;
            return;
        }
        const unsigned rings = std::min(j.fine, j.slots() - first_ring);
        // Keys spread over a narrow range, as a flat field's are: one
        // histogram for each ring side by side, filled in one pass over the
        // keys, each ring's median read from its own.
        // The lowest key is the clip mark when no key is valid.
        const std::uint32_t bins = range.top ? range.top - range.lo : 0, lo = range.top ? range.lo : form_.mask;
        if (std::size_t{rings} * (bins + 1) <= max_side_by_side) {
            select_side_by_side(c, first_ring, rings, keys, total, lo, bins, w);
            return;
        }
        // Else a counting sort by ring, in the cache.  Neighbouring keys are
        // mostly of one ring: four counts taken in turn, so that one count
        // need not wait for the one before.
        std::uint32_t counts[4][max_fine + 1] = {}, marks[max_fine] = {};
        const unsigned shift = form_.fine_shift;
        std::size_t i = 0;
        for (; i + 3 < total; i += 4)
            for (unsigned k = 0; k < 4; ++k) ++counts[k][(keys[i + k] >> shift) + 1];
        for (; i < total; ++i) ++counts[0][(keys[i] >> shift) + 1];
        if (clipped)
            for (i = 0; i < total; ++i) marks[keys[i] >> shift] += (keys[i] & form_.mask) == form_.mask;
        std::uint32_t* count = counts[0];
        for (unsigned k = 1; k <= rings; ++k) count[k] += counts[1][k] + counts[2][k] + counts[3][k] + count[k - 1];
        w.sort_keys.resize(total);
        std::uint32_t* sorted = w.sort_keys.data();
        std::uint32_t at[max_fine];
        std::copy(count, count + rings, at);
        for (i = 0; i < total; ++i) sorted[at[keys[i] >> shift]++] = keys[i] & form_.mask;
        for (unsigned k = 0; k < rings; ++k) {
            const std::size_t n = count[k + 1] - count[k];
            const KeySpan<std::uint32_t> span{sorted + count[k], n};
            const unsigned g = (first_ring + k) * channel_count + c;
            level_[g] = median_key(&span, 1, n - marks[k], form_.mask, w.scratch);
            sites_[g] = n;
            clipped_of_[g] = marks[k];
        }
    }

    // The rings of a coarse ring, keys [lo, lo + bins) and the clip mark,
    // in a histogram each; the interpolated median read from each as
    // median_key() reads it.
    void select_side_by_side(unsigned c, unsigned first_ring, unsigned rings, const Entry* keys, std::size_t total,
                             std::uint32_t lo, std::uint32_t bins, Worker& w) {
        const std::size_t row = bins + 1;
        w.scratch.assign(rings * row, 0);
        std::uint32_t* hist = w.scratch.data();
        const unsigned shift = form_.fine_shift;
        const std::uint32_t mask = form_.mask;
        for (std::size_t i = 0; i < total; ++i) {
            const std::uint32_t e = keys[i];
            ++hist[(e >> shift) * row + std::min((e & mask) - lo, bins)];
        }
        for (unsigned k = 0; k < rings; ++k) {
            const std::uint32_t* h = hist + k * row;
            std::uint64_t n = 0;
            for (std::uint32_t b = 0; b <= bins; ++b) n += h[b];
            const std::uint64_t marks = h[bins], valid = n - marks;
            const unsigned g = (first_ring + k) * channel_count + c;
            sites_[g] = n;
            clipped_of_[g] = marks;
            if (valid == 0) continue;
            std::uint64_t below = 0;
            const unsigned bin = median_bin(h, bins, valid, below);
            level_[g] = interpolated_median(static_cast<double>(lo) + bin, below, h[bin], valid);
        }
    }

    // Histogram jobs: the values of every segment, each with its ring (for
    // a ring run) and channel.
    template <class F>
    void each_value(const Job& j, Worker& w, F&& f) {
        for (const Segment& seg : w.segments) {
            const RowChannels rc = row_channels(p_, seg.row);
            const Value* values = row_values(seg.row);
            for (unsigned col = seg.begin; col < seg.end; ++col) {
                const unsigned slot = seg.kind == Kind::ring_run ? slot_of(j, seg, col, w) : none;
                for (unsigned s = 0; s < rc.spp; ++s) {
                    const std::size_t i = std::size_t{col} * rc.spp + s;
                    const unsigned ph = static_cast<unsigned>(i % rc.q);
                    bool clipped;
                    const std::uint32_t key = key_of<Value, Entry>(values[i], rc.shift[ph], form_, clipped);
                    f(seg, slot, col, rc.chan[ph], key, clipped);
                }
            }
        }
    }

    // Pass 1 counts the top bits of every key (and every group's values and
    // the clipped among them), pass 2 the low bits of the keys whose top
    // bits hold the median.
    void histogram_pass(const Job& j, Worker& w, int pass) {
        const unsigned groups = j.groups();
        const unsigned shift = p_.key_bits > top_bits ? p_.key_bits - top_bits : 0;
        const unsigned bins = pass == 1 ? 1u << (p_.key_bits - shift) : 1u << shift;
        w.hist.assign(std::size_t{groups} * bins * copies, 0);
        if (pass == 1) {
            w.group_sites.assign(groups, 0);
            w.group_clipped.assign(groups, 0);
        }
        const std::uint32_t mask = bins - 1;
        if (j.fine == 1) {
            histogram_runs(j, w, pass, shift, bins);
            return;
        }
        each_value(j, w, [&](const Segment& seg, unsigned slot, unsigned col, unsigned c, std::uint32_t key, bool clipped) {
            if (pass == 1 && clipped) drop_clipped(j, seg, col, w);
            // Its ring's group and its cell's.
            const unsigned in[2] = {slot == none ? none : slot * channel_count + c,
                                    seg.cell < j.cells() ? j.cell_group(seg.cell, c) : none};
            for (unsigned g : in) {
                if (g == none) continue;
                if (pass == 1) {
                    ++w.group_sites[g];
                    w.group_clipped[g] += clipped;
                }
                if (clipped) continue;
                if (pass == 1)
                    ++w.hist[std::size_t{g} * bins * copies + (key >> shift)];
                else if ((key >> shift) == prefix_[g])
                    ++w.hist[std::size_t{g} * bins * copies + (key & mask)];
            }
        });
    }

    // The same for runs of one ring (or none) and cell each, stream by
    // stream: a key counts in its ring's histogram and its cell's, the
    // clipped ones (few) on their own.  Neighbouring values fall into the
    // same few bins: counted into one histogram, each count would wait for
    // the one before, so four copies are taken in turn.
    void histogram_runs(const Job& j, Worker& w, int pass, unsigned shift, unsigned bins) {
        const std::uint32_t mask = bins - 1;
        unsigned rc_row = none;
        RowChannels rc;
        for (const Segment& seg : w.segments) {
            if (seg.row != rc_row) {
                rc = row_channels(p_, seg.row);
                rc_row = seg.row;
            }
            const Value* values = row_values(seg.row);
            const std::size_t first = std::size_t{seg.begin} * rc.spp, last = std::size_t{seg.end} * rc.spp;
            for (unsigned s = 0; s < rc.q; ++s) {
                const std::size_t start = stream_start(first, s, rc.q);
                if (start >= last) continue;
                const unsigned c = rc.chan[s];
                unsigned in[2], n = 0;
                if (seg.kind == Kind::ring_run) in[n++] = seg.slot * channel_count + c;
                if (seg.cell < j.cells()) in[n++] = j.cell_group(seg.cell, c);
                std::uint32_t* hist[2] = {w.hist.data() + std::size_t{in[0]} * bins * copies,
                                          w.hist.data() + std::size_t{in[n - 1]} * bins * copies};
                const std::uint32_t want[2] = {pass == 2 ? prefix_[in[0]] : 0, pass == 2 ? prefix_[in[n - 1]] : 0};
                std::uint64_t values_in = 0, clipped_in = 0;
                for (std::size_t i = start; i < last; i += rc.q) {
                    bool clipped;
                    const std::uint32_t key = key_of<Value, Entry>(values[i], rc.shift[s], form_, clipped);
                    const std::size_t copy = (values_in++ & (copies - 1)) * bins;
                    if (clipped) [[unlikely]] {
                        ++clipped_in;
                        if (pass == 1) drop_clipped(j, seg, static_cast<unsigned>(i / rc.spp), w);
                        continue;
                    }
                    for (unsigned k = 0; k < n; ++k) {
                        if (pass == 1)
                            ++hist[k][copy + (key >> shift)];
                        else
                            hist[k][copy + (key & mask)] += (key >> shift) == want[k];
                    }
                }
                if (pass == 1)
                    for (unsigned k = 0; k < n; ++k) {
                        w.group_sites[in[k]] += values_in;
                        w.group_clipped[in[k]] += clipped_in;
                    }
            }
        }
    }

    void read_histograms(const Job& j, int pass) {
        const unsigned groups = j.groups();
        const unsigned shift = p_.key_bits > top_bits ? p_.key_bits - top_bits : 0;
        const unsigned bins = pass == 1 ? 1u << (p_.key_bits - shift) : 1u << shift;
        if (pass == 1) {
            prefix_.assign(groups, 0);
            below_.assign(groups, 0);
            for (const Worker& w : workers_)
                for (unsigned g = 0; g < groups; ++g) {
                    sites_[g] += w.group_sites[g];
                    clipped_of_[g] += w.group_clipped[g];
                }
        }
        std::vector<std::uint32_t> hist(bins);
        for (unsigned g = 0; g < groups; ++g) {
            std::fill(hist.begin(), hist.end(), 0);
            for (const Worker& w : workers_)
                for (unsigned copy = 0; copy < copies; ++copy)
                    for (unsigned b = 0; b < bins; ++b) hist[b] += w.hist[(std::size_t{g} * copies + copy) * bins + b];
            const std::uint64_t valid = sites_[g] - clipped_of_[g];
            if (valid == 0) continue;
            const unsigned bin = median_bin(hist.data(), bins, valid, below_[g]);
            if (pass == 1) prefix_[g] = bin;
            if (pass == 1 && shift > 0) continue;
            const double key = pass == 1 ? bin : static_cast<double>(prefix_[g]) * bins + bin;
            level_[g] = interpolated_median(key, below_[g], hist[bin], valid);
        }
    }

    // A job's groups into the measurement.
    void fold(const Job& j) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (unsigned slot = 0; slot < j.slots(); ++slot) {
            RingLevels& ring = out_.rings[j.ring_lo + slot];
            std::int64_t r = 0;
            std::uint64_t used = 0;
            for (const Worker& w : workers_) r += w.ring_r[2 * slot] + w.ring_r[2 * slot + 1];
            for (unsigned c = 0; c < channel_count; ++c) {
                gather(slot * channel_count + c, ring.sites[c], ring.clipped[c], ring.level[c]);
                used += ring.used(c);
            }
            ring.r_mean = used ? static_cast<double>(r) / r_unit / static_cast<double>(used) : nan;
        }
        for (unsigned cell = 0; cell < j.cells(); ++cell) {
            const unsigned ring = j.polar_lo + cell / j.sectors(), sector = j.sector_lo + cell % j.sectors();
            PolarCell& out = out_.polar.cells[std::size_t{ring} * z_.sectors + sector];
            CellSums sums;
            for (const Worker& w : workers_) {
                sums.n += w.cells[cell].n;
                sums.r += w.cells[cell].r;
                sums.col += w.cells[cell].col;
                sums.row += w.cells[cell].row;
            }
            for (unsigned c = 0; c < channel_count; ++c)
                gather(j.cell_group(cell, c), out.sites[c], out.clipped[c], out.level[c]);
            if (sums.n == 0) {
                out.r_mean = out.x_mean = out.y_mean = nan;
                continue;
            }
            const double n = static_cast<double>(sums.n);
            out.r_mean = static_cast<double>(sums.r) / r_unit / n;
            out.x_mean = (static_cast<double>(sums.col) / n + 0.5 - z_.cx) / z_.half_diagonal;
            out.y_mean = -(static_cast<double>(sums.row) / n + 0.5 - z_.cy) / z_.half_diagonal;
        }
    }

    void gather(unsigned g, std::uint64_t& sites, std::uint64_t& clipped, double& level) const {
        sites = sites_[g];
        clipped = clipped_of_[g];
        level = (level_[g] - p_.key_zero) / p_.key_scale;
    }
};

Zones zones_of(const Picture& p, const RingGeometry* rings, const PolarGeometry* polar) {
    Zones z;
    const double cx = rings ? rings->cx : polar->cx, cy = rings ? rings->cy : polar->cy;
    z.frame = SiteFrame(cx, cy);
    z.width = p.width;
    z.height = p.height;
    z.mid = centre_column(z.frame, p.width);
    z.cx = cx;
    z.cy = cy;
    z.half_diagonal = rings ? rings->half_diagonal : polar->half_diagonal;
    z.per_half_diagonal = 1 / z.half_diagonal;
    if (rings) {
        z.rings = rings->rings;
        z.ring_scale = ring_scale(*rings);
        z.ring_starts.resize(z.rings + 1);
        for (unsigned k = 0; k <= z.rings; ++k) z.ring_starts[k] = band_start(z.ring_scale, z.rings, k);
        const double width = z.half_diagonal / z.rings;
        if (width < narrow_ring_pixels)
            z.fine = std::clamp(static_cast<unsigned>(std::ceil(narrow_ring_pixels / width)), 2u, max_fine);
    }
    if (polar) {
        z.sectors = polar->sectors;
        z.polar_scale = polar_scale(*polar);
        for (unsigned k = 0; k <= polar_rings; ++k) z.polar_starts[k] = band_start(z.polar_scale, polar_rings, k);
        z.edges = SectorEdges(polar->sectors);
    }
    return z;
}

// The key of every raw count fits 16 bits, with the clip mark above them
// all.
bool keys_fit_16_bits(const Picture& p) {
    if (!p.u16) return false;
    std::uint32_t top_shift = 0;
    for (unsigned row = 0; row < p.period; ++row)
        for (unsigned col = 0; col < p.period; ++col) top_shift = std::max(top_shift, p.shift[row][col]);
    return p.clip - 1 + top_shift < 65535;
}

}  // namespace

Measurement measure(const Picture& p, const RingGeometry* rings, const PolarGeometry* polar, unsigned threads,
                    std::size_t key_budget) {
    Measurement m;
    if (!rings && !polar) return m;
    const Zones z = zones_of(p, rings, polar);
    if (rings) m.rings.assign(rings->rings, RingLevels{});
    if (polar) {
        m.polar.geometry = *polar;
        m.polar.cells.assign(std::size_t{polar_rings} * polar->sectors, PolarCell{});
    }
    threads = std::clamp(threads, 1u, std::max(1u, p.height / 64));
    // Narrow rings' keys carry their ring, and take 32 bits.
    if (p.f32) {
        Scan<float, std::uint32_t>(p, z, threads, key_budget, m).run();
    } else if (keys_fit_16_bits(p) && z.fine == 1) {
        Scan<std::uint16_t, std::uint16_t>(p, z, threads, key_budget, m).run();
    } else {
        Scan<std::uint16_t, std::uint32_t>(p, z, threads, key_budget, m).run();
    }
    return m;
}
