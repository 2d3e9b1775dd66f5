// The page of a run: the template with the style sheet, the script and the
// run's values in it, one self-contained HTML file.
#pragma once

#include "blurmap-page/run_folder.h"

#include <string>

// The whole page for `run`. `DOF_min` is the depth of field in metres that
// the run was made for, as given on the command line, or nullptr when it
// was not given (the run's files do not record it).
std::string page_text(const Run& run, const double* DOF_min);

// `text` as a JSON string, quotes included, safe inside an HTML script
// element: "<", ">" and "&" are escaped, and a byte that is not part of
// valid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);
