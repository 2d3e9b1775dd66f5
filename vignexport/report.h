// What a run's curves mean to a photographer: the fall-off in stops and
// percent, the colour shift at the corner, how far each exported form
// strays from its curve, the residuals of the fit, and the warnings.
#pragma once

#include "vignexport/command_line.h"
#include "vignexport/dng_opcodes.h"
#include "vignexport/measurements.h"
#include "vignexport/params.h"
#include "vignexport/shading.h"

#include <array>
#include <string>
#include <vector>

// The report of the curves `s` is made from.  `run` is the one run they
// are (null for an interpolation, which has no fit of its own to judge);
// `measurements` may be null.  Writes its warnings on standard error as it
// goes.
std::string report(const Shading& s, const ReadRun* run, const Measurements* measurements);

// Warns when an exported form strays more than this from its curve.
inline constexpr double stray_limit = 0.03;

// Warns, naming where the curve is from, the form and the curve, when `d`
// strays beyond stray_limit.
void warn_stray(const std::string& where, const char* form, const std::string& curve, const Deviation& d);

// The largest error of each colour's gain map (red, green, blue) against
// its curve over the frame of `size`, warning of each that strays.
using ColourDeviations = std::array<Deviation, 3>;
ColourDeviations check_gain_maps(const Shading& s, const std::vector<GainMap>& maps, ImageSize size);

// The frame the gain maps are checked on when no --size is given: a
// 6000-pixel long side at the aspect ratio.
ImageSize nominal_size(double aspect);
