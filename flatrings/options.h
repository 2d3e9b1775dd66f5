// The command line of flatrings.
#pragma once

#include <string>

struct Options {
    std::string image;         // the flat field
    std::string second_image;  // empty, or a second picture of it for the second triple
    std::string output;        // empty: standard output
    unsigned rings = 100;
    bool centred = true;  // false: about (cx, cy)
    double cx = 0, cy = 0;
    bool quiet = false;
    unsigned threads = 0;  // at most this many threads; 0: as many as the cores it may use
};

// Reads the arguments.  --help and --version print on standard output and
// end the run with status 0; a command line that cannot be followed ends
// it through fail_usage() (status 2) with a message naming the option or
// argument.
Options parse_options(int argc, char** argv);
