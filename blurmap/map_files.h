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

// Every writer sends its text to `out`, one line per row of the grid or one
// per label; a failed write ends the run with "cannot write NAME: ..." (NAME
// the file the text is meant for).

// id.dat: the best lens of each cell ("%4d"), -1 where its figure is negative.
void write_id(std::FILE* out, const char* name, const Maps& maps);

// bokeh.dat: the best lens's blur figure of each cell ("%9.3f").
void write_bokeh(std::FILE* out, const char* name, const Maps& maps);

// apert.dat: the best lens's working f-number of each cell ("%5.1f").
void write_apert(std::FILE* out, const char* name, const Maps& maps);

// dist.dat: the best lens's subject distance of each cell ("%7.2f").
void write_dist(std::FILE* out, const char* name, const Maps& maps);

// best.dat: the advantage of each cell ("%7.3f"); returns the best cell.
BestCell write_best(std::FILE* out, const char* name, const Maps& maps);

// Fnumbers.dat: for each labelled row, one line per run of neighbouring
// columns won by the same lens, with its mean f-number and subject distance.
void write_fnumbers(std::FILE* out, const char* name, const Maps& maps);

// labels.dat: for each lens that wins a cell with a positive blur figure,
// in table order, the mean column and row of those cells and its name.
// Counts the cells into the lenses' label fields, which must start at 0.
void write_labels(std::FILE* out, const char* name, const Maps& maps, LensList& list);

// The summary line for `best`, or a line saying that no cell has an
// advantage, written to `out` (standard output in a run).
void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list);

// Writes the seven files into the current directory in their fixed order,
// each opened (created or emptied), written in full and closed before the
// next, and returns the best cell. Ends the run with status 1 on any file
// that cannot be created, written or closed.
BestCell write_map_files(const Maps& maps, LensList& list);
