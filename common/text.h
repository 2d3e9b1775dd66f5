// Checks and escapes for text that comes from outside: camera and lens
// names from a file's metadata, names given on the command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it does not begin with one (overlong forms, surrogates, code points past
// U+10FFFF and a sequence cut short included; 0 for an empty text).
std::size_t utf8_length(std::string_view text);

// True when `text` is valid UTF-8 holding no control character (C0, DEL or
// C1): text that can go into XML, a message or a file name as it is.
bool is_printable_utf8(std::string_view text);

// `text` as a terminal may show it: printable UTF-8 as it is, and every
// control character, backslash or byte that is not valid UTF-8 as a
// C-style escape ("\n", "\t", "\\", "\x1b", "\xff"), so that no escape
// sequence from a file reaches the terminal.
std::string escaped_for_terminal(std::string_view text);
