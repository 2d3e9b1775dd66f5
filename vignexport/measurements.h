// The measurement file that shadecurve fitted, read back to give the
// residuals of each channel's fit in stops.
#pragma once

#include "vignexport/params.h"

#include <string>
#include <vector>

struct Record {
    double r = 0;
    double aval[3] = {};
    double bval[3] = {};
};

struct Measurements {
    std::string file;
    std::vector<Record> records;
};

// Reads records of seven numbers separated by blanks and line ends, a
// record over one line or several, what follows a record's seventh number
// on its line passed over, as shadecurve reads them; numbers may carry
// shadecurve's exponent forms (1.5D-3, 1.5-3).  The other free-form
// features (commas, null values, slashes, repeat counts) are refused rather
// than read as other numbers than shadecurve took.  Ends the run with a
// message naming the file and line on any refusal.
Measurements read_measurements(const std::string& path);

struct Residuals {
    int points = 0;    // records whose value for the channel is finite
    double rms = 0;    // root mean square of (value − f(r)) / ln 2
    double largest = 0;
    double at = 0;     // the r of the largest
};

// The residuals of `channel` (1..4): what shadecurve fitted (ln bval less
// the channel's offset, or ln of the mean aval) less the fitted f(r).
Residuals residuals(const Measurements& measurements, const Params& params, int channel);

// The condition number of shadecurve's normal equations (the Gram matrix of
// its power basis, the odd powers left out of an even-powers fit) over the
// radii `r`: the square of the ratio of the design matrix's largest and
// smallest singular values.  Infinite when the radii cannot determine
// Npoly coefficients.
double normal_condition(const std::vector<double>& r, int Npoly, bool evenonly);
