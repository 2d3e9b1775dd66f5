// One row of sites as the scans walk it: where along each half of the row
// a zone of distances (a band of rings, a polar ring) begins and ends,
// where each ring's run ends, and where the row crosses the edges of the
// sectors.  Every edge is estimated from the circle or the line and then
// settled with the site functions themselves, so that a site's ring or
// sector is the same here as wherever else it is asked.
#pragma once

#include "flatrings/polar_grid.h"
#include "flatrings/site_distance.h"

#include <array>

struct RowSites {
    SiteFrame frame;
    unsigned width = 0;
    unsigned mid = 0;  // the first column with dx >= 0: [0, mid) is the left half, [mid, width) the right
    unsigned row = 0;
    float dy = 0, dy2 = 0;

    RowSites(const SiteFrame& f, unsigned row_width, unsigned centre_col, unsigned row_index)
        : frame(f), width(row_width), mid(centre_col), row(row_index), dy(f.dy(row_index)), dy2(dy * dy) {}
    float d2(unsigned col) const {
        const float x = frame.dx(col);
        return x * x + dy2;
    }
};

// The first column of a width-wide row with dx >= 0 (width when none).
unsigned centre_column(const SiteFrame& f, unsigned width);

struct Span {
    unsigned begin = 0, end = 0;
    bool empty() const { return begin >= end; }
};

// In the right half, the first column of [lo, hi) whose squared distance
// is at least t, or hi; in the left half (where it falls from column to
// column), the first whose squared distance is below t, or hi.
unsigned first_reaching(const RowSites& s, float t, unsigned lo, unsigned hi);
unsigned first_inside(const RowSites& s, float t, unsigned lo, unsigned hi);

// The columns of half 0 (left) or 1 (right) whose squared distance lies
// in [t_lo, t_hi).
Span zone_span(const RowSites& s, unsigned half, float t_lo, float t_hi);

// Where the run of band k that holds column `col` of that half ends (at
// most `end`), given starts[] from band_start() for every band.
unsigned band_run_end(const RowSites& s, unsigned half, const float* starts, unsigned k, unsigned col, unsigned end);

// The runs of one sector each that a span of one half of a row holds, in
// column order.
struct SectorRun {
    unsigned begin, end, sector;
};
struct SectorRuns {
    std::array<SectorRun, max_sectors + 1> run;
    unsigned count = 0;
};
void sector_runs(const RowSites& s, const SectorEdges& edges, Span span, SectorRuns& out);
