// The one way a blurmap run ends on a fault, and the checked writes that
// lead to it: a lost byte of output must never end with exit status 0.
#pragma once

#include <cstdio>

// Ends the process with `status`; exit() writes out what the C library's
// streams still hold.  Every fault and refusal of the run ends here.
[[noreturn]] void end_process(int status);

// Writes "blurmap: ", the formatted message and a line feed on standard
// error, then ends the process with exit status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run on a line of lenses.txt after its thousandth lens line:
// "\nToo many lines in lenses.txt!\n" on standard output, exit status 1.
[[noreturn]] void refuse_too_many_lenses();

// Formats into `out` like fprintf; on a failed write ends the run with
// "cannot write NAME: <system error text>".
void put(std::FILE* out, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Closes `out`, flushing what its buffer holds; on a failure to write or
// close ends the run with "cannot write NAME: <system error text>".
void close_or_fail(std::FILE* out, const char* name);
