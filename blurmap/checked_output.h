// blurmap's own writes to its standard output, checked: a lost byte of
// output must never end with exit status 0.
#pragma once

#include <cstdio>

// Formats into `out` like fprintf; on a failed write ends the run with
// "blurmap: cannot write NAME: <system error text>", status 1.
void put(std::FILE* out, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Ends the run on a line of lenses.txt after its thousandth lens line:
// "\nToo many lines in lenses.txt!\n" on standard output, status 1.
[[noreturn]] void refuse_too_many_lenses();
