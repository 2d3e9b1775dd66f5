// The page of a run: the template with the style sheet, the script and the
// run's values in it, one self-contained HTML file.
#pragma once

#include "blurmap-page/run_folder.h"

#include <string>

// The depth of field a run was made for, as the command line gave it.
struct DepthOfField {
    std::string text;  // as given: 0.1, 10cm
    double metres;     // DOF_min
};

// The whole page for `run`. `dof` is the depth of field that the run was
// made for, or nullptr when it was not given (the run's files do not record
// it).
std::string page_text(const Run& run, const DepthOfField* dof);

// `text` as a JSON string, quotes included, safe inside an HTML script
// element: "<", ">" and "&" are escaped, and a byte that is not part of
// valid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

// `bytes` as a JSON string of the code points U+0000 to U+00FF, one for
// each byte, so that a script gets the bytes back whatever they are (a
// lens name of another encoding than UTF-8); safe inside an HTML script
// element as json_string is.
std::string json_bytes(std::string_view bytes);

// `bytes` in base64 (RFC 4648, with "=" padding), as the page carries its
// module.
std::string base64(std::string_view bytes);
