// The command line value DOF_min and the lens list lenses.txt, read into a
// fixed table of lenses.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int Nlens_max = 1000;

// One lens line of lenses.txt, as the line says it.  What the grid and the
// label files work out for a lens lives with them, so that a program may
// hold a list without their state.
struct Lens {
    char name[20];        // one word of at most 19 characters
    int32_t number;       // 0 for the first lens line, one more for each further one
    double focal;         // focal length in metres
    double fnum_min;      // widest aperture
    double fnum_max;      // narrowest aperture
};

// The sensor and the lenses of lenses.txt, in the order of their lines;
// the record at position k has number k.
struct LensList {
    double crop_factor;  // against a frame whose short side is 24 mm
    int32_t lens_count;  // records of `lenses` in use, 1 to Nlens_max once read
    Lens lenses[Nlens_max];
};

// DOF_min in metres from the command-line argument: its longest leading
// floating-point number, white space before it skipped; 0 when there is none.
double read_DOF_min(const char* arg);

// How a read of the lens list ended, when it did not end the run.
enum class ListRead {
    complete,         // the whole list, at least one lens
    too_many_lenses,  // a line after the thousandth lens line: the caller refuses the list its own way
};

// Reads the whole lens list from `in` into `list`, or its first Nlens_max
// lenses up to the line after them (too_many_lenses).  Ends the run through
// fail() of common/report.h ("NAME: " and the message, status 1) on a line
// the list cannot hold, naming the line, on a read error, or when no lens
// line is found.
[[nodiscard]] ListRead read_lenses(std::FILE* in, LensList& list);

// Opens lenses.txt in the current directory and reads it with read_lenses;
// ends the run through fail() if it cannot be opened.
[[nodiscard]] ListRead read_lens_file(LensList& list);
