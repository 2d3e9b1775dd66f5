// The one way a flatrings run ends on a refused input or option.
#pragma once

// Writes "flatrings: ", the formatted message and a line feed on standard
// error, then ends the process with exit status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "flatrings: warning: ", the formatted message and a line feed on
// standard error; the run goes on.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
