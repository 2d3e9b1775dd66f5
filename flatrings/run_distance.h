// The sum of the distances from the centre of a run of pixels along a row,
// for the mean r of rings and cells, without a square root per pixel.
#pragma once

// The sum over i in [0, n) of sqrt((x + i)^2 + dy^2): the distances of n
// neighbouring pixel centres of a row, the first x from the centre across
// and the row dy from it.  Exact to about 1e-10 of the sum.
double run_distance(double x, unsigned n, double dy);
