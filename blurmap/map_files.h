// The seven files of a run, for a plotting program, and the summary line
// about the cell with the highest bokeh advantage.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/number_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/uio.h>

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

// The five matrix files, in the order in which they are written.
enum class Matrix { id, bokeh, apert, dist, best };

// Most bytes that one line of `matrix`'s file can take: 300 of its widest
// fields and the line feed.
size_t matrix_line_max(Matrix matrix);

// Writes lines row0 to row1 - 1 of `matrix`'s file at `out`, which must
// hold (row1 - row0) * matrix_line_max(matrix) + field_slack bytes, and
// returns the length of the text: the same bytes as its printf pattern
// gives. The field_slack bytes after the text are left as scratch.
size_t format_matrix_rows(Matrix matrix, const Maps& maps, int row0, int row1, char* out);

// The cell that best.dat's writer names: the first highest advantage above -1.
BestCell find_best_cell(const Maps& maps);

// The file name of `matrix`, such as "bokeh.dat".
const char* matrix_name(Matrix matrix);

// Creates (or empties) `matrix`'s file in the current directory and returns
// its descriptor. Ends the run with "cannot write NAME: <system error
// text>" and status 1 if it cannot.
int create_matrix_file(Matrix matrix);

// Writes the texts of `parts` in order to `fd`, the file that
// create_matrix_file made for `matrix`, and closes it; the parts' pointers
// and lengths are used up. Ends the run with "cannot write NAME: <system
// error text>" and status 1 on any failure.
void write_matrix_file(Matrix matrix, int fd, iovec* parts, int count);
