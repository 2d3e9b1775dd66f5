// The fast run: the grid's rows and the matrix texts shared out over the
// processor cores, the seven files written in their order as their parts
// become ready.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"

// Evaluates the grid for DOF_min (m) and the lenses of `list` (at least
// one) into `maps`, writes the seven files into the current directory in
// their fixed order, each created (or emptied), written in full and closed
// before the next is opened, and returns the best cell: the same maps,
// bytes and cell as evaluate_grid_reference and write_map_files_reference.
// Ends the run with status 1 on any file that cannot be created, written or
// closed.
BestCell evaluate_and_write(double DOF_min, LensList& list, Maps& maps);
