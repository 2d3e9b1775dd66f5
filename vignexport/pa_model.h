// The pa vignetting model that lensfun and hugin share,
// V = 1 + k₁r² + k₂r⁴ + k₃r⁶ with r = 1 at the corner, fitted to a curve and
// held as its coefficients will be read back.
#pragma once

#include "vignexport/curve.h"

#include <string>

// The text of a pa coefficient in a profile or an option; `as_written`
// gives what reading those texts back gives, so that the checks see what
// lensfun and fulla will see.
std::string coefficient_text(double k);
EvenPoly as_written(const EvenPoly& pa);

// The pa model of `curve`, as written.
EvenPoly pa_model(const Curve& curve);
