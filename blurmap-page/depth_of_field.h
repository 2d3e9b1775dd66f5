// A depth of field as a photographer writes it: a number and a unit, the
// way --dof takes it and the page's field reads it (one reader for both, so
// that the command and the page cannot disagree).
#pragma once

#include <string_view>

// Reads all of `text` as a finite decimal number, then optional blanks and
// one of the units m, cm, mm, ft or in (metres when none is given), into
// `metres`: 10cm, 10 cm and 0.1 are all 0.1 m.  A foot is 0.3048 m and an
// inch 0.0254 m.  False, `metres` untouched, for anything else: an empty
// text, a blank before the number, another unit, inf or nan.
bool read_depth_of_field(std::string_view text, double& metres);
