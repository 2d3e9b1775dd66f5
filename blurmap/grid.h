// The 300 x 300 grid of framed subject heights L (rows) and background
// distances S (columns): every lens evaluated in every cell, the best and
// the runner-up ranked, and the five maps of the best lens.
#pragma once

#include "blurmap/lens_list.h"
#include "blurmap/optics.h"

#include <cstdint>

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

// Evaluates every lens of `list` (at least one) in every cell for the depth
// of field DOF_min (m) and fills all five maps.  Each lens's working values
// in a row (its distance and f-number, whether it gives DOF_min) are the
// grid's own, in its static storage.
void evaluate_grid(double DOF_min, const LensList& list, Maps& maps);

// The runner-up of every cell, [row][column]: the number of the lens whose
// blur figure the bokeh advantage divides by, or -1 where advantage_map is
// -1.  blurmap's files do not hold it.
struct RunnerUpMap {
    int32_t runner_up_map[Ngrid][Ngrid];
};

// evaluate_grid(), and the runner-up of every cell into `runner_up`: the
// first lens, in the order of the list, with the second-highest figure,
// where that figure is positive.
void evaluate_grid(double DOF_min, const LensList& list, Maps& maps, RunnerUpMap& runner_up);
