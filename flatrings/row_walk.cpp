/*
 * Cuts one row of sites into runs of columns that share a zone, a ring or a sector. The searches
 * by distance rely on the squared distance falling along the left half and rising along the right,
 * so a range handed to them must stay on one side of s.mid. Sector edges are instead found by
 * comparing the two ends of a span, and first_true() serves both kinds of search.
 */
#include "flatrings/row_walk.h"

#include <algorithm>
#include <cmath>

namespace {

// The first column of (lo, hi) where `pred` holds, for a predicate that
// is false at lo, true at hi - 1 and changes once between: from an
// estimate, stepped to the exact column.
template <class Pred>
unsigned first_true(Pred pred, unsigned lo, unsigned hi, double estimate) {
    // lo and hi - 1 are already known to differ, so the answer lies in [lo + 1, hi - 1]; pred(hi -
    // 1) being true also stops the upward loop.
    double clamped = std::clamp(estimate, lo + 1.0, hi - 1.0);
    auto col = static_cast<unsigned>(clamped);
    while (col - 1 > lo && pred(col - 1)) --col;
    while (!pred(col)) ++col;
    return col;
}

}  // namespace

unsigned centre_column(const SiteFrame& f, unsigned width) {
    // The centre may lie outside the row, hence the clamp to [0, width]. With cx = 10, x0 is -9.5
    // and the estimate is 10, where dx is 0.5.
    double estimate = std::clamp(std::ceil(-static_cast<double>(f.x0)), 0.0, static_cast<double>(width));
    auto mid = static_cast<unsigned>(estimate);
    while (mid > 0 && f.dx(mid - 1) >= 0) --mid;
    while (mid < width && f.dx(mid) < 0) ++mid;
    return mid;
}

unsigned first_reaching(const RowSites& s, float t, unsigned lo, unsigned hi) {
    auto pred = [&](unsigned col) { return s.d2(col) >= t; };
    if (lo >= hi || pred(lo)) return lo;
    // Both ends are tested first because first_true() needs a change strictly inside the range.
    if (!pred(hi - 1)) return hi;
    // dx >= sqrt(t - dy^2) there
    const double a = std::sqrt(std::max(0.0, static_cast<double>(t) - static_cast<double>(s.dy2)));
    return first_true(pred, lo, hi, std::ceil(a - static_cast<double>(s.frame.x0)));
}

unsigned first_inside(const RowSites& s, float t, unsigned lo, unsigned hi) {
    auto pred = [&](unsigned col) { return s.d2(col) < t; };
    if (lo >= hi || pred(lo)) return lo;
    if (!pred(hi - 1)) return hi;
    // -dx < sqrt(t - dy^2) there
    const double a = std::sqrt(std::max(0.0, static_cast<double>(t) - static_cast<double>(s.dy2)));
    return first_true(pred, lo, hi, std::floor(-a - static_cast<double>(s.frame.x0)) + 1);
}

Span zone_span(const RowSites& s, unsigned half, float t_lo, float t_hi) {
    Span span;
    if (half == 0) {
        // The outer circle comes first on this side. With x0 = -10, dy = 0 and distances squared
        // in [9, 25), the left span is columns 6 to 7 and the right one 13 to 14. Starting the
        // second search at span.begin keeps end from falling below begin.
        span.begin = first_inside(s, t_hi, 0, s.mid);
        span.end = first_inside(s, t_lo, span.begin, s.mid);
    } else {
        span.begin = first_reaching(s, t_lo, s.mid, s.width);
        span.end = first_reaching(s, t_hi, span.begin, s.width);
    }
    return span;
}

unsigned zone_run_end(const RowSites& s, unsigned half, float t_lo, float t_hi, unsigned col, unsigned end) {
    // Column col is known to be in the zone, so the search starts one past it and returns end if
    // the zone goes on.
    return half == 0 ? first_inside(s, t_lo, col + 1, end) : first_reaching(s, t_hi, col + 1, end);
}

unsigned band_edges(const RowSites& s, unsigned half, Span span, const float* starts, unsigned k_first, unsigned k_last,
                    unsigned* edges) {
    // The bands of the span's first and last sites, and between them the
    // first column of each next band: where d2 reaches its start (right
    // half) or falls below the start of the band it leaves (left half).
    const unsigned runs = (half == 1 ? k_last - k_first : k_first - k_last) + 1;
    edges[0] = span.begin;
    edges[runs] = span.end;
    const double x0 = static_cast<double>(s.frame.x0), dy2 = static_cast<double>(s.dy2);
    for (unsigned i = 1; i < runs; ++i) {
        // On the left, going from band 5 to band 3 uses starts[5] and then starts[4]. A band that
        // holds no site of the row gives two equal edges, an empty run.
        const float t = starts[half == 1 ? k_first + i : k_first - i + 1];
        const double a = std::sqrt(std::max(0.0, static_cast<double>(t) - dy2));
        const double estimate = half == 1 ? std::ceil(a - x0) : std::floor(-a - x0) + 1;
        auto col = static_cast<unsigned>(std::clamp(estimate, span.begin + 1.0, span.end - 1.0));
        if (half == 1) {
            while (col > span.begin + 1 && s.d2(col - 1) >= t) --col;
            while (col < span.end - 1 && s.d2(col) < t) ++col;
        } else {
            while (col > span.begin + 1 && s.d2(col - 1) < t) --col;
            while (col < span.end - 1 && s.d2(col) >= t) ++col;
        }
        edges[i] = col;
    }
    return runs;
}

void sector_runs(const RowSites& s, const SectorEdges& edges, Span span, SectorRuns& out) {
    out.count = 0;
    if (span.empty()) return;
    // Rows count downwards, so the sign is turned to make y point up.
    const float y = -s.dy;
    struct Crossing {
        unsigned col;
        int step;
    };
    std::array<Crossing, max_sectors> crossings;
    unsigned n = 0;
    for (unsigned j = 1; j < edges.sectors; ++j) {
        auto side = [&](unsigned col) { return edges.passed(j, s.frame.dx(col), y); };
        const bool first = side(span.begin);
        // An edge with both ends of the span on the same side adds no crossing.
        if (side(span.end - 1) == first) continue;
        // The row meets edge j's line where x = y cos / sin.
        double estimate = span.begin + 1.0;
        if (edges.sin_[j] != 0) estimate = std::ceil(static_cast<double>(y) * edges.cos_[j] / edges.sin_[j] - static_cast<double>(s.frame.x0));
        const unsigned col = first_true([&](unsigned c) { return side(c) != first; }, span.begin, span.end, estimate);
        crossings[n++] = {col, first ? -1 : 1};
    }
    std::sort(crossings.begin(), crossings.begin() + n, [](const Crossing& a, const Crossing& b) { return a.col < b.col; });
    unsigned begin = span.begin;
    int sector = static_cast<int>(edges.sector(s.frame.dx(span.begin), y));
    // Crossings in one column yield no empty run, but each still moves the sector: from sector 2,
    // two upward steps at column 30 of [20, 40) give [20, 30) in 2 and [30, 40) in 4.
    for (unsigned i = 0; i < n; ++i) {
        if (crossings[i].col > begin) out.run[out.count++] = {begin, crossings[i].col, static_cast<unsigned>(sector)};
        begin = std::max(begin, crossings[i].col);
        sector += crossings[i].step;
    }
    out.run[out.count++] = {begin, span.end, static_cast<unsigned>(sector)};
}
