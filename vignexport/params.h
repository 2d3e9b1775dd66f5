// vign_params.dat as shadecurve writes it: a header of Npoly and the three
// channel offsets, then one line of Npoly coefficients for each of the four
// channels, every number in a field of 15 columns.
#pragma once

#include "shadecurve/run_files.h"

#include <string>

// As shadecurve states them: coefficients per channel line at most, and
// the channel lines.
inline constexpr int Ncoef_max = shadecurve_files::Ncoef_max;
inline constexpr int Nchannels = shadecurve_files::Nchan;

struct Params {
    std::string file;                      // as named in messages
    int Npoly = 0;                         // coefficients per channel, 1..Ncoef_max
    double offset[3] = {};                 // ln(channel total / largest total), channels 1..3
    double coef[Nchannels][Ncoef_max] = {};  // coef[c][k]: factor of r^k in channel c + 1
    bool fitted[Nchannels] = {};           // a line of zeros is a channel shadecurve left out
    bool evenonly = false;                 // every odd power is exactly zero in every fitted line
};

// Reads and checks the file `path`.  Ends the run with a message naming
// the file, the line and what is wrong when it cannot be read, is not laid
// out as shadecurve writes it, holds a number that is not finite (a failed
// fit), or is cut short (a run that stopped before its last channel).
Params read_params(const std::string& path);

// Parses `text` as the content of a parameter file called `name`; fails as
// read_params does.
Params parse_params(const std::string& name, const std::string& text);

// The channel's name in messages: "channel 1 (red)" ... "channel 4 (mean)".
const char* channel_name(int channel);
