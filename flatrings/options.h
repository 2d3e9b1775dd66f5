// The command line of flatrings.
#pragma once

#include "flatrings/polar_grid.h"

#include <string>

struct Options {
    std::string image;         // the flat field
    std::string second_image;  // empty, or the same shot with the camera turned by 180 degrees
    std::string output;        // empty: standard output
    std::string quality;       // empty, or the file of the quality table
    unsigned rings = 100;
    unsigned sectors = default_sectors;
    bool centred = true;  // false: about (cx, cy), or the optical centre
    bool optical = false;  // about the optical centre the pair shows
    double cx = 0, cy = 0;
    bool quiet = false;
    unsigned threads = 0;  // at most this many threads; 0: as many as the cores it may use
};

// Reads the arguments.  --help and --version print on standard output and
// end the run with status 0; a command line that cannot be followed ends
// it through fail_usage() (status 2) with a message naming the option or
// argument.
Options parse_options(int argc, char** argv);
