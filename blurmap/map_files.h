// The seven files of a run, for a plotting program, and the summary line
// about the cell with the highest bokeh advantage.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"

#include <cstddef>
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

// Where the bytes of the files go as they are formed, one file after
// another: `open` begins the file `name`, `send` takes its next `size`
// bytes, `close` ends it.  A failure ends the run inside them.
struct FileSink {
    void (*open)(FileSink& sink, const char* name);
    void (*send)(FileSink& sink, const char* name, const char* data, size_t size);
    void (*close)(FileSink& sink, const char* name);
};

// The lens number that id.dat writes for cell (i, j): the best lens's, or
// -1 where its figure is negative (no lens gives DOF_min there).
inline int32_t id_in_file(const Maps& maps, int i, int j) {
    return maps.bokeh_map[i][j] < 0 ? -1 : maps.id_map[i][j];
}

// Forms the file run_file_names[k] (k from 0 to Nrun_files - 1) of `maps`
// and `list` into `sink`: opens it, sends all its bytes and closes it.
void form_map_file(int k, const Maps& maps, const LensList& list, FileSink& sink);

// The cell with the highest bokeh advantage of `maps`, cells taken in the
// order in which best.dat writes them, the first of equal advantages kept.
BestCell best_cell(const Maps& maps);

// Writes Fnumbers.dat, id.dat, bokeh.dat, apert.dat, dist.dat, best.dat and
// labels.dat into the current directory, in this order, each created (or
// emptied), written in full and closed before the next is opened.
// Returns the best cell. Ends the run with "cannot write NAME: <system
// error text>" and status 1 at the first file that cannot be created,
// written or closed; the files before it stay written, the ones after it
// untouched.
BestCell write_map_files(const Maps& maps, const LensList& list);

// Room for the summary: its form, with the advantage of a single-precision
// value (at most 39 digits before the point in "%7.3f"), a name of at most
// 19 characters, a focal length in "%3.0f" of a double (at most 309 digits)
// and the axes' L and S, needs less than 430 bytes.
constexpr size_t summary_max = 512;

// The summary line for `best` (summary_line of run_files.h), or the line
// saying that no cell has an advantage (no_advantage_line), into `text`.
void form_summary(char (&text)[summary_max], const BestCell& best, const Maps& maps, const LensList& list);

// form_summary()'s text written to `out` (standard output in a run); a
// failed write ends the run with "cannot write NAME: ...".
void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list);
