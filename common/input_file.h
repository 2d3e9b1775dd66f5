// Inputs named on the command line, looked at by name before they are
// opened: a photograph or a run file is read from a regular file, and a
// FIFO, a terminal or a pipe given as one (a shell's /dev/stdin) would
// block the run or be read as a file cut short.
#pragma once

#include <string>

// True when `path` names a regular file (a symbolic link followed).
// Otherwise false with `error` set to "cannot read PATH: REASON": the
// system's reason when the name cannot be looked up ("No such file or
// directory"), "Is a directory" for a folder, and for anything else what
// it is and that a regular file is needed, for instance "cannot read
// /dev/stdin: a pipe or FIFO; a regular file is needed".  Opens nothing.
bool is_regular_input(const std::string& path, std::string& error);

// Opens `path` read-only once is_regular_input() has passed, without
// blocking even when the name has meanwhile become a FIFO, and checks the
// open file again.  The descriptor (close-on-exec), or -1 with `error` set
// as is_regular_input() sets it.
int open_regular_input(const std::string& path, std::string& error);
