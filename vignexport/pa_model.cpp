#include "vignexport/pa_model.h"

#include "common/report.h"

#include <cstdlib>

std::string coefficient_text(double k) {
    // Nine significant digits carry a float, which is what lensfun keeps,
    // and far more than the fit is worth.
    return format("%.9g", k);
}

EvenPoly as_written(const EvenPoly& pa) {
    EvenPoly back = pa;
    for (int i = 0; i < pa.terms; ++i) back.k[i] = std::strtod(coefficient_text(pa.k[i]).c_str(), nullptr);
    return back;
}

EvenPoly pa_model(const Curve& curve) { return as_written(fit_even(curve, 3, Target::illumination)); }
