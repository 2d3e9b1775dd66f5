/*
 * Joins three pa coefficients into one option line, after a constant term of 1.
 */
#include "vignexport/hugin_options.h"

#include "vignexport/pa_model.h"

std::string hugin_options(const EvenPoly& pa) {
    return "--linear --dont-rescale --vignetting=1:" + coefficient_text(pa.k[0]) + ":" + coefficient_text(pa.k[1]) +
           ":" + coefficient_text(pa.k[2]) + "\n";
}
