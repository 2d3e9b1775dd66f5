// The two images of one set of records must show one setting of the lens:
// channel 4 comes from the first and channels 1 to 3 from the second, so
// a second image of another lens, focal length or f-number would mix two
// fall-offs into one fit without a sign.
#pragma once

#include "flatrings/photo.h"

// Focal lengths or f-numbers further apart than this share of the larger
// are two settings; closer, they are the rounding of one in the files.
inline constexpr double setting_tolerance = 0.01;

// Ends the run naming both files and both settings when `a` and `b` name
// different lenses, or focal lengths or f-numbers more than
// setting_tolerance apart.  What either file does not say is not compared.
void check_same_setting(const Photo& a, const Photo& b);
