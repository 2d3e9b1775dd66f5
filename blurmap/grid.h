// The 300 x 300 grid of framed subject heights L (rows) and background
// distances S (columns): every lens evaluated in every cell, the best and
// the runner-up ranked, and the five maps of the best lens.
#pragma once

#include "blurmap/lens_list.h"

#include <cstdint>

constexpr int Ngrid = 300;

// The rows whose f-numbers and distances are labelled: the nearest rows to
// L = 0.3 m, 0.6 m and 2.0 m.
constexpr int label_rows[3] = {95, 155, 259};

// The values of the best lens of every cell, [row][column]; -1 marks a
// value that is missing because no lens gives DOF_min there.
struct Maps {
    int32_t id_map[Ngrid][Ngrid];        // number of the best lens
    float bokeh_map[Ngrid][Ngrid];       // its blur figure
    float apert_map[Ngrid][Ngrid];       // its working f-number
    float dist_map[Ngrid][Ngrid];        // its subject distance (m)
    float advantage_map[Ngrid][Ngrid];   // best figure / runner-up figure, or -1
};

// L of row i (0 to 299), in metres: 0.1 m to 3.16 m in equal ratio steps.
double L_of_row(int i);

// S of column j (0 to 299), in metres: 1 m to 100 m in equal ratio steps.
double S_of_col(int j);

// What the evaluation of every row reads: the run's constants, the lenses,
// the column axis, and the maps that the rows fill.
struct Grid {
    double DOF_min;
    double coc;           // circle of confusion (m)
    double frame_height;  // short side of the sensor (m)
    const LensList* list;
    Maps* maps;
    double S[Ngrid + 1];  // S of every column, the last one repeated
    bool may_prune;       // the S of the columns do not decrease
};

// Sets up `grid` for the depth of field DOF_min (m), the lenses of `list`
// (at least one) and the maps to fill, and sets the lenses' label fields to
// 0; their working fields (fnum, dist, bokeh) are left as they were.
void start_grid(Grid& grid, double DOF_min, LensList& list, Maps& maps);

// Evaluates every lens in every cell of row i (0 to 299) and fills the row
// of all five maps, to the bit as evaluate_grid_reference does. `slot`
// (0 to max_threads - 1) names the scratch storage to use: rows may be
// evaluated at the same time on threads with different slots.
void evaluate_row(const Grid& grid, int i, int slot);

// About how long one row takes to evaluate for the lenses of `list`, in
// seconds: what it is worth to share the rows out over threads.
double grid_row_cost(const LensList& list);

// start_grid, then every row evaluated, the rows shared out over the
// processor cores.
void evaluate_grid(double DOF_min, LensList& list, Maps& maps);
