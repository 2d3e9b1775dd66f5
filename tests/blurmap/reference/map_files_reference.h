// The seven files and the summary line written the straightforward way:
// one printf call per field through a stdio stream, the runs and labels
// in the steps of their definition. Slow, and the measure of the
// program's writers.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"

#include <cstdio>

// Every writer sends its text to `out`, one line per row of the grid; a
// failed write ends the run with "cannot write NAME: ..." (NAME the file the
// text is meant for).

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

// Writes the seven files into the current directory in their fixed order
// through stdio streams, each opened (created or emptied), written in full
// and closed before the next, and returns the best cell. Ends the run with
// status 1 on any file that cannot be created, written or closed.
BestCell write_map_files_reference(const Maps& maps, const LensList& list);

// The summary line for `best` on standard output.
void print_summary_reference(const BestCell& best, const Maps& maps, const LensList& list);
