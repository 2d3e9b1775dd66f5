// The options of hugin's command-line corrector fulla that undo the
// vignetting of a linear image.
#pragma once

#include "vignexport/curve.h"

#include <string>

// "--linear --dont-rescale --vignetting=1:k1:k2:k3" and a line feed: fulla
// divides by 1 + k₁r² + k₂r⁴ + k₃r⁶ with r = 1 at the half-diagonal.  Without
// --linear it would take the data through a camera response curve, and
// without --dont-rescale it would resample the image.
std::string hugin_options(const EvenPoly& pa);
