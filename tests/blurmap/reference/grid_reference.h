// The grid evaluated the straightforward way: every lens worked out afresh
// in every cell and ranked in two passes. Slow, and the measure of what the
// program's evaluation must give.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"

// L of row i and S of column j, in metres, each written out apart from the
// program's own axes.
double L_reference(int i);
double S_reference(int j);

// Evaluates every lens of `list` in every cell for the depth of field
// DOF_min (m) and fills all five maps, and `runner_up` where it is given
// (the second pass's lens where its figure is positive, else -1). Expects
// at least one lens.
void evaluate_grid_reference(double DOF_min, const LensList& list, Maps& maps,
                             RunnerUpMap* runner_up = nullptr);
