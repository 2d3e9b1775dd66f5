// The one way a vignexport run ends on a refusal or a fault, and the
// checked output that leads to it: a lost byte must never end with status 0.
#pragma once

#include <string>

// Ends the process with `status`; exit() writes out what the C library's
// streams still hold.  Every refusal of the run ends here.  It lives in a
// file of its own so that a harness which reads many inputs in one process
// (a fuzzer) can link its own definition in place of it.
[[noreturn]] void end_run(int status);

// Writes "vignexport: ", the formatted message and a line feed on standard
// error, then ends the run with exit status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "vignexport: warning: ", the formatted message and a line feed on
// standard error; the run goes on.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `bytes` whole to the file `path`, created or emptied, or to
// standard output when `path` is empty; ends the run with "cannot write
// NAME: <reason>" when any of it does not arrive.
void write_output(const std::string& path, const std::string& bytes);
