// The text of a lens list that blurmap reads back as the very values the
// page holds: the lenses.txt of a saved state, and the depth of field of
// its command.
#pragma once

#include "blurmap/lens_list.h"

#include <string>

// The shortest decimal text that strtod reads back as `value` ("0.1",
// "85", "1e-07"), and "inf", "-inf", "nan" or "-nan" for the values that
// are not finite.
std::string shortest_text(double value);

// The line of lenses.txt, without its line feed, that blurmap reads as
// `lens`: the name and the three numbers, the focal length in millimetres
// (any number of millimetres whose thousandth is `lens.focal`), each the
// shortest that reads back.  Empty for a lens without a name, which only a
// blank line makes; a name that begins with "#" gets a blank before it,
// which keeps the line a lens line.
std::string lens_line(const Lens& lens);
