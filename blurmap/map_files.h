// The seven files of a run, for a plotting program, and the summary line
// about the cell with the highest bokeh advantage.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"

#include <cstdint>
#include <cstdio>

// The cell with the highest bokeh advantage, the first one met row by row
// and column by column among equal values; best_advantage stays -1 and the
// row and column -1 when no cell has an advantage above -1.
struct BestCell {
    double best_advantage;
    int32_t best_row;
    int32_t best_col;
};

// Writes Fnumbers.dat, id.dat, bokeh.dat, apert.dat, dist.dat, best.dat and
// labels.dat into the current directory, in this order, each created (or
// emptied), written in full and closed before the next is opened.
// Returns the best cell, found while best.dat is formed. Ends the run with
// "cannot write NAME: <system error text>" and status 1 at the first file
// that cannot be created, written or closed; the files before it stay
// written, the ones after it untouched.
BestCell write_map_files(const Maps& maps, const LensList& list);

// The summary line for `best`, or a line saying that no cell has an
// advantage, written to `out` (standard output in a run); a failed write
// ends the run with "cannot write NAME: ...".
void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list);
