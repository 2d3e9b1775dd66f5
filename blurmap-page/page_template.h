// The page's sources, built into the program from the files of the same
// names in this folder.
#pragma once

#include <string_view>

// The mark-up, with the markers @STYLE@, @RUN@, @MODULE@ and @SCRIPT@ where
// the page writer puts the style sheet, the run's data, the module and the
// script, the style sheet and the script each as it is (its
// Content-Security-Policy names them by the digests of these bytes).
extern const std::string_view page_html;
extern const std::string_view page_css;
extern const std::string_view page_js;

// The page's WebAssembly module (module.cpp), as clang built it.
extern const std::string_view page_module;
