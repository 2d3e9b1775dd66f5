#include "flatrings/measure.h"

#include "flatrings/level_select.h"
#include "flatrings/row_walk.h"
#include "flatrings/run_distance.h"
#include "flatrings/site_distance.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>

namespace {

constexpr unsigned none = ~0u;

// Rings narrower than this many pixels change from site to site along a
// row: each site's ring is then computed on the vector unit and kept for
// the second walk, rather than found as runs from the rings' edges.
constexpr double narrow_ring_pixels = 3;

// The whole measurement's geometry: the centre, the edges of every ring
// and polar ring as squared distances, the sectors' edges.
struct Zones {
    SiteFrame frame;
    unsigned width = 0, height = 0, mid = 0;
    double cx = 0, cy = 0, half_diagonal = 1;

    unsigned rings = 0;  // 0: no rings asked for
    float ring_scale = 0;
    std::vector<float> ring_starts;  // rings + 1 edges
    bool narrow = false;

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

// The first value index at or after `from` of stream j (those with
// index % q == j).
std::size_t stream_start(std::size_t from, unsigned j, unsigned q) { return from + (j + q - from % q) % q; }

// One band's share of the work: rings [ring_lo, ring_hi) and the sectors
// [sector_lo, sector_hi) of one polar ring, its cells.
//
// Every value of the band goes to one piece: a ring's values by channel
// and by the cell they lie in (or none, beyond the polar ring), and the
// polar ring's values of rings of other bands by channel and cell.  A
// ring's pieces lie one after another, so a ring is one run of keys; a
// cell is a piece of each ring and one of the others.  Each key is
// written once for both.
//
// Rings narrower than a few pixels are not cut by cell: a band's hundreds
// of rings by channel and cell would be so many places to write to, site
// after site, that they would no longer stay in the cache.  Their cells
// then keep a copy of their own keys, written a run of one cell at a time.
struct Job {
    unsigned ring_lo = 0, ring_hi = 0;
    unsigned polar_ring = none;
    unsigned sector_lo = 0, sector_hi = 0;
    bool by_histograms = false;  // too many values to hold: two histogram passes
    bool separate = false;       // narrow rings: cells keep copies of the rings' keys

    unsigned slots() const { return ring_hi - ring_lo; }
    unsigned cells() const { return polar_ring == none ? 0 : sector_hi - sector_lo; }
    // The pieces of a ring and channel: one for each cell and one for none
    // (cells() + 1), or one alone.
    unsigned cut() const { return separate ? 1 : cells() + 1; }
    // Pieces: ring slot, channel, cell (cells() for none); then channel, cell.
    unsigned ring_piece(unsigned slot, unsigned c, unsigned cell) const {
        return (slot * channel_count + c) * cut() + (separate ? 0 : cell);
    }
    unsigned other_piece(unsigned c, unsigned cell) const { return slots() * channel_count * cut() + c * cells() + cell; }
    unsigned pieces() const { return slots() * channel_count * cut() + channel_count * cells(); }
    // Groups whose medians are read: each ring by channel, then each cell.
    unsigned groups() const { return (slots() + cells()) * channel_count; }
    unsigned cell_group(unsigned cell, unsigned c) const { return (slots() + cell) * channel_count + c; }
};

// What the first walk over a band found, in row order, for the second:
// a run of one ring and cell, sites of narrow rings in one cell (their
// rings in site_rings), or a run of one cell of another band's ring.
enum class Kind : std::uint8_t { ring_run, ring_sites, cell_run };
struct Segment {
    unsigned row, begin, end;
    unsigned slot;  // the ring's slot (ring_run)
    unsigned cell;  // the cell, or the job's cells() for none
    Kind kind;
};

// Where a cell's unclipped values lie, summed exactly: their number, r in
// units of 2^-30, and their columns and rows.
struct CellSums {
    std::uint64_t n = 0;
    std::int64_t r = 0;
    std::uint64_t col = 0, row = 0;
};

struct Worker {
    unsigned row_begin = 0, row_end = 0;
    std::vector<Segment> segments;
    std::vector<std::uint16_t> site_rings;      // slot of each site of the ring_sites segments
    std::size_t site_cursor = 0;                // the next of them to count
    std::vector<Segment> ring_runs;             // one half row's runs of wide rings
    std::vector<std::uint64_t> count, clipped;  // by piece
    std::vector<std::int64_t> ring_r;           // by slot: r of the ring's values, in units of 2^-30
    std::vector<CellSums> cells;
    std::vector<std::size_t> offset;  // by piece: where the next key goes
    std::vector<float> dist;          // one row's distances
    std::vector<std::uint32_t> scratch, hist;
};

// A value's key, or the marker when it is clipped (at or above the
// saturation, or a float of 1 or more, or not a number).
struct KeyForm {
    std::uint32_t clip = 65535;
    double scale = 1, zero = 0.5;  // a float's key: value * scale + zero, rounded down, at least 0
};

template <class Value, class Key>
Key key_of(Value v, std::uint32_t shift, const KeyForm& f, bool& clipped) {
    constexpr Key marker = static_cast<Key>(~Key{0});
    if constexpr (std::is_same_v<Value, float>) {
        clipped = !(v < 1.0f);
        const double k = clipped ? 0.0 : std::max(0.0, static_cast<double>(v) * f.scale + f.zero);
        return clipped ? marker : static_cast<Key>(k);
    } else {
        clipped = v >= f.clip;
        return clipped ? marker : static_cast<Key>(v + shift);
    }
}

// Keys of the values i, i + q, ... below `end` into dst; returns how many
// of them were clipped.  The stride is a constant for the common layouts
// (2 for a Bayer row, 3 for an RGB pixel), so that the loop runs on the
// vector unit.
template <class Value, class Key, unsigned Q>
std::uint32_t put_stream(const Value* v, std::size_t i, std::size_t end, unsigned q, std::uint32_t shift,
                         const KeyForm& f, Key* dst, std::size_t& n) {
    const std::size_t step = Q ? Q : q;
    std::uint32_t clipped = 0;
    std::size_t k = 0;
    for (; i < end; i += step, ++k) {
        bool c;
        dst[k] = key_of<Value, Key>(v[i], shift, f, c);
        clipped += c;
    }
    n = k;
    return clipped;
}

template <class Value, class Key>
class Scan {
public:
    Scan(const Picture& p, const Zones& z, unsigned threads, std::size_t budget, Measurement& out)
        : p_(p), z_(z), budget_(budget), out_(out), workers_(threads), sync_(threads) {
        form_.clip = p.clip;
        form_.scale = p.key_scale;
        form_.zero = p.key_zero + 0.5;
        for (unsigned band = 0; band < polar_rings; ++band) {
            Job job;
            if (z.rings) {
                // Ring k belongs to the band of its inner edge, k/rings.
                job.ring_lo = static_cast<unsigned>((std::uint64_t{band} * z.rings + polar_rings - 1) / polar_rings);
                job.ring_hi = static_cast<unsigned>((std::uint64_t{band + 1} * z.rings + polar_rings - 1) / polar_rings);
            }
            if (z.sectors) {
                job.polar_ring = band;
                job.sector_hi = z.sectors;
            }
            job.separate = z.narrow;
            if (job.groups()) jobs_.push_back(job);
        }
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
    std::unique_ptr<Key[]> keys_;
    std::vector<std::size_t> base_, total_;       // by piece
    std::vector<std::uint64_t> clipped_;          // by piece, all threads
    std::vector<double> level_;                   // by group
    std::vector<std::uint32_t> prefix_;           // histogram jobs: each group's top bits
    std::vector<std::uint64_t> below_;
    std::atomic<unsigned> next_group_{0};

    static constexpr unsigned top_bits = 12;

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

    // The thresholds of a job's two zones.
    float ring_start(const Job& j) const { return z_.ring_starts[j.ring_lo]; }
    float ring_end(const Job& j) const { return z_.ring_starts[j.ring_hi]; }
    float polar_start(const Job& j) const { return z_.polar_starts[j.polar_ring]; }
    float polar_end(const Job& j) const { return z_.polar_starts[j.polar_ring + 1]; }
    float outer(const Job& j) const {
        float t = 0;
        if (j.slots()) t = ring_end(j);
        if (j.cells()) t = std::max(t, polar_end(j));
        return t;
    }

    // Rows to threads, each an equal share of the job's sites as circles
    // estimate them.
    void plan_rows(const Job& j) {
        const unsigned threads = static_cast<unsigned>(workers_.size());
        if (threads == 1) {
            workers_[0].row_begin = 0;
            workers_[0].row_end = p_.height;
            return;
        }
        double inner = 1e300, outer_radius = 0;
        if (j.slots()) {
            inner = std::sqrt(double{ring_start(j)});
            outer_radius = std::sqrt(double{ring_end(j)});
        }
        if (j.cells()) {
            inner = std::min(inner, std::sqrt(double{polar_start(j)}));
            outer_radius = std::max(outer_radius, std::sqrt(double{polar_end(j)}));
        }
        auto chord = [&](double radius, double dy) {
            const double h = std::sqrt(std::max(0.0, radius * radius - dy * dy));
            return std::max(0.0, std::min(static_cast<double>(p_.width), z_.cx + h) - std::max(0.0, z_.cx - h));
        };
        std::vector<double> weight(p_.height);
        double sum = 0;
        for (unsigned row = 0; row < p_.height; ++row) {
            const double dy = row + 0.5 - z_.cy;
            weight[row] = chord(outer_radius, dy) - chord(inner, dy) + 1;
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
        return run_distance(begin + 0.5 - z_.cx, end - begin, row + 0.5 - z_.cy) / z_.half_diagonal;
    }
    static std::int64_t r_fixed(double r) { return static_cast<std::int64_t>(r * r_unit + 0.5); }  // r >= 0

    // Counts the values of pixels [begin, end) of a row by channel, into
    // counts[channel * stride].
    static void count_values(const RowChannels& rc, unsigned begin, unsigned end, std::uint64_t* counts,
                             std::size_t stride) {
        const std::size_t first = std::size_t{begin} * rc.spp, last = std::size_t{end} * rc.spp;
        for (unsigned j = 0; j < rc.q; ++j) {
            const std::size_t i = stream_start(first, j, rc.q);
            if (i < last) counts[rc.chan[j] * stride] += (last - i + rc.q - 1) / rc.q;
        }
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
        w.ring_r.assign(j.slots(), 0);
        w.cells.assign(j.cells(), CellSums{});
        w.dist.resize(p_.width);
        const float limit = outer(j);
        const unsigned none_cell = j.cells();
        SectorRuns runs;
        std::vector<Segment>& ring_runs = w.ring_runs;
        for (unsigned row = w.row_begin; row < w.row_end; ++row) {
            const RowSites s(z_.frame, p_.width, z_.mid, row);
            if (s.dy2 >= limit) continue;
            const RowChannels rc = row_channels(p_, row);
            for (unsigned half = 0; half < 2; ++half) {
                const Span rings = j.slots() ? zone_span(s, half, ring_start(j), ring_end(j)) : Span{};
                const Span polar = j.cells() ? zone_span(s, half, polar_start(j), polar_end(j)) : Span{};
                if (rings.empty() && polar.empty()) continue;
                ring_runs.clear();
                if (!rings.empty()) {
                    if (z_.narrow)
                        narrow_rings(j, s, rc, rings, w);
                    else
                        wide_rings(j, s, half, rc, rings, w);
                }
                unsigned cut[max_sectors + 6];
                unsigned cuts = 0;
                for (unsigned edge : {rings.begin, rings.end, polar.begin, polar.end}) cut[cuts++] = edge;
                runs.count = 0;
                if (!polar.empty()) {
                    sector_runs(s, z_.edges, polar, runs);
                    for (unsigned k = 0; k < runs.count; ++k) {
                        const SectorRun& run = runs.run[k];
                        if (k > 0) cut[cuts++] = run.begin;
                        if (run.sector >= j.sector_lo && run.sector < j.sector_hi)
                            add_to_cell(w, run.sector - j.sector_lo, rc, row, run.begin, run.end,
                                        run_r(row, run.begin, run.end));
                    }
                }
                std::sort(cut, cut + cuts);
                unsigned next_run = 0, next_ring = 0;
                for (unsigned k = 0; k + 1 < cuts; ++k) {
                    const unsigned begin = cut[k], end = cut[k + 1];
                    if (begin >= end) continue;
                    const bool in_rings = begin >= rings.begin && begin < rings.end;
                    const bool in_polar = begin >= polar.begin && begin < polar.end;
                    if (!in_rings && !in_polar) continue;
                    unsigned cell = none_cell;
                    if (in_polar) {
                        while (runs.run[next_run].end <= begin) ++next_run;
                        const unsigned sector = runs.run[next_run].sector;
                        if (sector < j.sector_lo || sector >= j.sector_hi) {
                            if (!in_rings) continue;  // a sector another job measures
                        } else {
                            cell = sector - j.sector_lo;
                        }
                    }
                    if (!in_rings) {
                        w.segments.push_back({row, begin, end, 0, cell, Kind::cell_run});
                        count_values(rc, begin, end, w.count.data() + j.other_piece(0, cell), none_cell);
                    } else if (z_.narrow) {
                        count_sites(j, rc, row, begin, end, cell, w);
                    } else {
                        // The rings' runs within the piece.
                        while (ring_runs[next_ring].end <= begin) ++next_ring;
                        for (unsigned r = next_ring; r < ring_runs.size() && ring_runs[r].begin < end; ++r) {
                            const unsigned from = std::max(begin, ring_runs[r].begin), to = std::min(end, ring_runs[r].end);
                            const unsigned slot = ring_runs[r].slot;
                            w.segments.push_back({row, from, to, slot, cell, Kind::ring_run});
                            count_values(rc, from, to, w.count.data() + j.ring_piece(slot, 0, cell), j.cut());
                        }
                    }
                }
            }
        }
    }

    // Wide rings: the runs of one ring in a span, each found from the
    // ring's edge, and the sums of r over them.
    void wide_rings(const Job& j, const RowSites& s, unsigned half, const RowChannels& rc, Span span, Worker& w) const {
        unsigned col = span.begin;
        while (col < span.end) {
            const unsigned k = band_of(s.d2(col), z_.ring_scale, z_.rings);
            const unsigned stop = band_run_end(s, half, z_.ring_starts.data(), k, col, span.end);
            const unsigned slot = k - j.ring_lo;
            w.ring_runs.push_back({s.row, col, stop, slot, 0, Kind::ring_run});
            w.ring_r[slot] += rc.spp * r_fixed(run_r(s.row, col, stop));
            col = stop;
        }
    }

    // Narrow rings: each site's distance, four at a time, its ring and
    // its r in units of 2^-30 from it, for the span of the rings in this
    // half of the row, and r summed site by site.  The pieces of the span
    // then take the sites' rings from the left.
    void narrow_rings(const Job& j, const RowSites& s, const RowChannels& rc, Span span, Worker& w) const {
        float* d = w.dist.data();
        const float x0 = z_.frame.x0, dy2 = s.dy2;
        for (unsigned col = span.begin; col < span.end; ++col) {
            const float x = static_cast<float>(col) + x0;
            d[col] = std::sqrt(x * x + dy2);
        }
        const float scale = z_.ring_scale, n = static_cast<float>(z_.rings);
        const unsigned lo = j.ring_lo;
        w.site_cursor = w.site_rings.size();
        w.site_rings.resize(w.site_cursor + (span.end - span.begin));
        std::uint16_t* slots = w.site_rings.data() + w.site_cursor - span.begin;
        for (unsigned col = span.begin; col < span.end; ++col) {
            const float q = std::min(d[col] * scale, n);
            slots[col] = static_cast<std::uint16_t>(static_cast<unsigned>(q) - lo);
        }
        const double per_pixel = rc.spp * r_unit / z_.half_diagonal;
        for (unsigned col = span.begin; col < span.end; ++col)
            w.ring_r[slots[col]] += static_cast<std::int64_t>(static_cast<double>(d[col]) * per_pixel + 0.5);
    }

    // Counts the sites [begin, end) of narrow rings, the next of those
    // narrow_rings() found.
    void count_sites(const Job& j, const RowChannels& rc, unsigned row, unsigned begin, unsigned end, unsigned cell,
                     Worker& w) const {
        w.segments.push_back({row, begin, end, 0, cell, Kind::ring_sites});
        if (j.separate && cell < j.cells()) count_values(rc, begin, end, w.count.data() + j.other_piece(0, cell), j.cells());
        const std::size_t stride = j.cut();
        unsigned phase = begin % rc.q;
        for (unsigned col = begin; col < end; ++col) {
            std::uint64_t* counts = w.count.data() + j.ring_piece(w.site_rings[w.site_cursor++], 0, cell);
            if (rc.spp == 1) {
                counts[rc.chan[phase] * stride] += 1;
                if (++phase == rc.q) phase = 0;
            } else {
                for (unsigned c = 0; c < channel_count; ++c) counts[c * stride] += 1;
            }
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
        if (!job.by_histograms && keys * sizeof(Key) + sites * sizeof(std::uint16_t) > budget_) {
            split(job);
            return false;
        }
        level_.assign(job.groups(), std::numeric_limits<double>::quiet_NaN());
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
        if (!keys_) keys_.reset(new Key[budget_ / sizeof(Key) + 1]);
        next_group_ = 0;
        return true;
    }

    // A band too large for the budget: its rings and its cells apart, then
    // halves of either, then a single ring or cell by histograms.
    void split(const Job& job) {
        Job a = job, b = job;
        if (job.slots() && job.cells()) {
            a.polar_ring = none;
            b.ring_lo = b.ring_hi = 0;
        } else if (job.slots() > 1) {
            a.ring_hi = b.ring_lo = job.ring_lo + job.slots() / 2;
        } else if (job.cells() > 1) {
            a.sector_hi = b.sector_lo = job.sector_lo + job.cells() / 2;
        } else {
            a.by_histograms = true;
            jobs_.push_back(a);
            return;
        }
        jobs_.push_back(a);
        jobs_.push_back(b);
    }

    // The clipped value of pixel `col` leaves the sums of its ring and of
    // its cell.
    void drop_clipped(const Job& j, const Segment& seg, unsigned slot, unsigned col, Worker& w) const {
        const std::int64_t r = r_fixed(std::hypot(col + 0.5 - z_.cx, seg.row + 0.5 - z_.cy) / z_.half_diagonal);
        if (seg.kind != Kind::cell_run) w.ring_r[slot] -= r;
        if (seg.cell < j.cells()) {
            CellSums& sums = w.cells[seg.cell];
            sums.n -= 1;
            sums.r -= r;
            sums.col -= col;
            sums.row -= seg.row;
        }
    }

    // The piece of a segment's value of channel c (for ring_sites, of the
    // site's ring `slot`).
    static unsigned piece_of(const Job& j, const Segment& seg, unsigned slot, unsigned c) {
        return seg.kind == Kind::cell_run ? j.other_piece(c, seg.cell) : j.ring_piece(slot, c, seg.cell);
    }

    // The second walk: every value's key to its piece's place.
    void scatter(const Job& j, Worker& w) {
        Key* keys = keys_.get();
        std::size_t site = 0;
        unsigned rc_row = none;
        RowChannels rc;
        // The sites of a band lie in short pieces of many rows, which the
        // memory's own prefetching does not foresee: each segment's values
        // are asked for a few segments ahead.
        constexpr std::size_t ahead = 6;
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
            if (seg.kind == Kind::ring_sites) {
                put_sites(j, seg, rc, values, site, w);
                if (!j.separate || seg.cell == j.cells()) continue;
            }
            // The keys of a run, stream by stream; for sites of narrow rings,
            // the copy their cell keeps.
            const bool copy = seg.kind == Kind::ring_sites;
            const std::size_t first = std::size_t{seg.begin} * rc.spp, last = std::size_t{seg.end} * rc.spp;
            for (unsigned s = 0; s < rc.q; ++s) {
                const std::size_t i = stream_start(first, s, rc.q);
                if (i >= last) continue;
                const unsigned g = copy ? j.other_piece(rc.chan[s], seg.cell) : piece_of(j, seg, seg.slot, rc.chan[s]);
                std::size_t n = 0;
                std::uint32_t clipped;
                Key* dst = keys + w.offset[g];
                if (rc.q == 2)
                    clipped = put_stream<Value, Key, 2>(values, i, last, rc.q, rc.shift[s], form_, dst, n);
                else if (rc.q == 3)
                    clipped = put_stream<Value, Key, 3>(values, i, last, rc.q, rc.shift[s], form_, dst, n);
                else
                    clipped = put_stream<Value, Key, 0>(values, i, last, rc.q, rc.shift[s], form_, dst, n);
                w.offset[g] += n;
                if (clipped == 0) continue;
                w.clipped[g] += clipped;
                if (copy) continue;  // put_sites() has left the sums without them
                constexpr Key marker = static_cast<Key>(~Key{0});
                for (std::size_t k = 0; k < n; ++k)
                    if (dst[k] == marker) drop_clipped(j, seg, seg.slot, static_cast<unsigned>((i + k * rc.q) / rc.spp), w);
            }
        }
    }

    // The keys of sites of narrow rings, site by site.
    void put_sites(const Job& j, const Segment& seg, const RowChannels& rc, const Value* values, std::size_t& site,
                   Worker& w) {
        Key* keys = keys_.get();
        unsigned phase = seg.begin % rc.q;
        for (unsigned col = seg.begin; col < seg.end; ++col) {
            const unsigned slot = w.site_rings[site++];
            for (unsigned s = 0; s < rc.spp; ++s) {
                const unsigned ph = rc.spp == 1 ? phase : s;
                const unsigned g = j.ring_piece(slot, rc.chan[ph], seg.cell);
                bool clipped;
                keys[w.offset[g]++] = key_of<Value, Key>(values[std::size_t{col} * rc.spp + s], rc.shift[ph], form_, clipped);
                if (clipped) {
                    ++w.clipped[g];
                    drop_clipped(j, seg, slot, col, w);
                }
            }
            if (rc.spp == 1 && ++phase == rc.q) phase = 0;
        }
    }

    void sum_clipped(const Job& j) {
        clipped_.assign(j.pieces(), 0);
        for (const Worker& w : workers_)
            for (unsigned g = 0; g < j.pieces(); ++g) clipped_[g] += w.clipped[g];
    }

    // The pieces a group's keys lie in: one run for a ring, a piece of
    // each ring and one of other rings for a cell.
    template <class F>
    void each_piece(const Job& j, unsigned group, F&& f) const {
        const unsigned c = group % channel_count;
        if (group < j.slots() * channel_count) {
            for (unsigned k = 0; k < j.cut(); ++k) f(group * j.cut() + k);
        } else {
            const unsigned cell = group / channel_count - j.slots();
            if (!j.separate)
                for (unsigned slot = 0; slot < j.slots(); ++slot) f(j.ring_piece(slot, c, cell));
            f(j.other_piece(c, cell));
        }
    }

    // Each group's median from its keys, groups taken in turn by the
    // threads.
    void select(const Job& j, Worker& w) {
        const unsigned groups = j.groups();
        std::vector<KeySpan<Key>> spans;
        for (unsigned g; (g = next_group_.fetch_add(1)) < groups;) {
            spans.clear();
            std::uint64_t total = 0, clipped = 0;
            each_piece(j, g, [&](unsigned piece) {
                total += total_[piece];
                clipped += clipped_[piece];
                // Neighbouring pieces lie one after the other: one span.
                const Key* at = keys_.get() + base_[piece];
                if (!spans.empty() && spans.back().keys + spans.back().count == at)
                    spans.back().count += total_[piece];
                else if (total_[piece])
                    spans.push_back({at, total_[piece]});
            });
            level_[g] = median_key(spans.data(), spans.size(), total - clipped, w.scratch);
        }
    }

    // Histogram jobs: the values of every segment, each with its channel.
    template <class F>
    void each_value(Worker& w, F&& f) {
        std::size_t site = 0;
        for (const Segment& seg : w.segments) {
            const RowChannels rc = row_channels(p_, seg.row);
            const Value* values = row_values(seg.row);
            for (unsigned col = seg.begin; col < seg.end; ++col) {
                const unsigned slot = seg.kind == Kind::ring_sites ? w.site_rings[site++] : seg.slot;
                for (unsigned s = 0; s < rc.spp; ++s) {
                    const std::size_t i = std::size_t{col} * rc.spp + s;
                    const unsigned ph = static_cast<unsigned>(i % rc.q);
                    bool clipped;
                    const Key key = key_of<Value, Key>(values[i], rc.shift[ph], form_, clipped);
                    f(seg, slot, col, rc.chan[ph], key, clipped);
                }
            }
        }
    }


    // Pass 1 counts the top bits of every key (and the clipped values),
    // pass 2 the low bits of the keys whose top bits hold the median.
    void histogram_pass(const Job& j, Worker& w, int pass) {
        const unsigned shift = p_.key_bits > top_bits ? p_.key_bits - top_bits : 0;
        const unsigned bins = pass == 1 ? 1u << (p_.key_bits - shift) : 1u << shift;
        w.hist.assign(std::size_t{j.groups()} * bins, 0);
        const std::uint32_t mask = bins - 1;
        each_value(w, [&](const Segment& seg, unsigned slot, unsigned col, unsigned c, Key key, bool clipped) {
            const bool copied = j.separate && seg.kind == Kind::ring_sites && seg.cell < j.cells();
            if (pass == 1 && clipped) {
                ++w.clipped[piece_of(j, seg, slot, c)];
                if (copied) ++w.clipped[j.other_piece(c, seg.cell)];
                drop_clipped(j, seg, slot, col, w);
            }
            if (clipped) return;
            // Its ring's group and its cell's.
            const unsigned groups[2] = {seg.kind == Kind::cell_run ? none : slot * channel_count + c,
                                        seg.cell < j.cells() ? j.cell_group(seg.cell, c) : none};
            for (unsigned g : groups) {
                if (g == none) continue;
                if (pass == 1)
                    ++w.hist[std::size_t{g} * bins + (static_cast<std::uint32_t>(key) >> shift)];
                else if ((static_cast<std::uint32_t>(key) >> shift) == prefix_[g])
                    ++w.hist[std::size_t{g} * bins + (key & mask)];
            }
        });
    }

    void read_histograms(const Job& j, int pass) {
        const unsigned groups = j.groups();
        const unsigned shift = p_.key_bits > top_bits ? p_.key_bits - top_bits : 0;
        const unsigned bins = pass == 1 ? 1u << (p_.key_bits - shift) : 1u << shift;
        if (pass == 1) {
            sum_clipped(j);
            prefix_.assign(groups, 0);
            below_.assign(groups, 0);
        }
        std::vector<std::uint32_t> hist(bins);
        for (unsigned g = 0; g < groups; ++g) {
            std::fill(hist.begin(), hist.end(), 0);
            for (const Worker& w : workers_)
                for (unsigned b = 0; b < bins; ++b) hist[b] += w.hist[std::size_t{g} * bins + b];
            std::uint64_t total = 0, clipped = 0;
            each_piece(j, g, [&](unsigned piece) {
                total += total_[piece];
                clipped += clipped_[piece];
            });
            const std::uint64_t valid = total - clipped;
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
            for (const Worker& w : workers_) r += w.ring_r[slot];
            for (unsigned c = 0; c < channel_count; ++c) {
                gather(j, slot * channel_count + c, ring.sites[c], ring.clipped[c], ring.level[c]);
                used += ring.used(c);
            }
            ring.r_mean = used ? static_cast<double>(r) / r_unit / static_cast<double>(used) : nan;
        }
        for (unsigned cell = 0; cell < j.cells(); ++cell) {
            const unsigned sector = j.sector_lo + cell;
            PolarCell& out = out_.polar.cells[std::size_t{j.polar_ring} * z_.sectors + sector];
            CellSums sums;
            for (const Worker& w : workers_) {
                sums.n += w.cells[cell].n;
                sums.r += w.cells[cell].r;
                sums.col += w.cells[cell].col;
                sums.row += w.cells[cell].row;
            }
            for (unsigned c = 0; c < channel_count; ++c)
                gather(j, j.cell_group(cell, c), out.sites[c], out.clipped[c], out.level[c]);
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

    void gather(const Job& j, unsigned g, std::uint64_t& sites, std::uint64_t& clipped, double& level) const {
        sites = clipped = 0;
        each_piece(j, g, [&](unsigned piece) {
            sites += total_[piece];
            clipped += clipped_[piece];
        });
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
    if (rings) {
        z.rings = rings->rings;
        z.ring_scale = ring_scale(*rings);
        z.ring_starts.resize(z.rings + 1);
        for (unsigned k = 0; k <= z.rings; ++k) z.ring_starts[k] = band_start(z.ring_scale, z.rings, k);
        z.narrow = z.half_diagonal / z.rings < narrow_ring_pixels;
    }
    if (polar) {
        z.sectors = polar->sectors;
        z.polar_scale = polar_scale(*polar);
        for (unsigned k = 0; k <= polar_rings; ++k) z.polar_starts[k] = band_start(z.polar_scale, polar_rings, k);
        z.edges = SectorEdges(polar->sectors);
    }
    return z;
}

// The key of every raw count fits 16 bits, with the marker of a clipped
// value above them all.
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
    if (p.f32) {
        Scan<float, std::uint32_t>(p, z, threads, key_budget, m).run();
    } else if (keys_fit_16_bits(p)) {
        Scan<std::uint16_t, std::uint16_t>(p, z, threads, key_budget, m).run();
    } else {
        Scan<std::uint16_t, std::uint32_t>(p, z, threads, key_budget, m).run();
    }
    return m;
}
