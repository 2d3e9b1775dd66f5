// The files of a run that vignexport reads: vign_params.dat and the
// measurement file.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading when it names a regular file; a FIFO, a device
// or a pipe would block the run or be read as a file cut short.  Ends the
// run with "cannot read PATH: REASON" (status 1) otherwise.
std::FILE* open_run_file(const std::string& path);
