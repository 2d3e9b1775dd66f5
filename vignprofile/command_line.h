// vignprofile [OPTION...] FLAT... -o DIR: the images, what the options
// given before each one say about how it was taken, and the options of the
// whole run.
#pragma once

#include <string>
#include <vector>

// What the options in force before an image say of it; a text is empty and
// a number 0 where no option gave it (or an empty value took it back).  The file's own metadata wins where it
// has a value, and must then agree with an option given.
struct Given {
    std::string maker;   // the lens's maker
    std::string lens;    // the lens's model
    std::string mount;
    double focal = 0, aperture = 0, distance = 0, crop = 0;
};

// One FLAT of the command line: an image, or a folder of them.
struct Flat {
    std::string path;  // as given
    Given given;       // the options in force when it was named
};

struct CommandLine {
    std::vector<Flat> flats;
    std::string output;      // -o DIR
    int npoly = -6;          // shadecurve's Npoly: even powers up to r^10
    unsigned jobs = 0;       // -j; 0: the cores the process may use
    bool quiet = false;
    bool redo = false;       // measure every setting again, up to date or not
};

// Reads the arguments.  --help and --version print on standard output and
// end the run with status 0; a command line that cannot be followed ends
// it with status 2 and a line saying why.
CommandLine read_command_line(int argc, char** argv);
