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

// Fnumbers.dat: for each labelled row, one line per run of neighbouring
// columns won by the same lens, with its mean f-number and subject distance.
// A failed write ends the run with "cannot write NAME: ...".
void write_fnumbers(std::FILE* out, const char* name, const Maps& maps);

// Counts the cells with a positive blur figure, row by row and column by
// column, into the label fields of the lens that wins each; the fields
// must start at 0.
void count_labels(const Maps& maps, LensList& list);

// labels.dat: for each lens whose label fields count a cell, in table
// order, the mean column and row of its cells and its name. A failed
// write ends the run with "cannot write NAME: ...".
void write_labels(std::FILE* out, const char* name, const LensList& list);

// The summary line for `best`, or a line saying that no cell has an
// advantage, written to `out` (standard output in a run); a failed write
// ends the run with "cannot write NAME: ...".
void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list);
