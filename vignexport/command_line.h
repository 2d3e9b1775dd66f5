// vignexport FORMAT [OPTION...] [RUN_DIR [OPTION...]]...: the format, the
// options of the whole document, and for each run the options given before
// it, as they stand when its folder is named.
#pragma once

#include "vignexport/image_size.h"

#include <string>
#include <vector>

enum class Format { lensfun, dng, hugin, report };

struct Run {
    std::string where;          // the folder or --params file as given, for messages
    std::string params_path;    // the vign_params.dat to read
    double radius = 1;          // the r of the measurements at the corner of the measured area
    int channel = 0;            // the one curve of lensfun, hugin, dng --radial: 1..4, or 0 the luminance
    bool channel_given = false;
    std::string maker, model;
    std::string mount = "Generic";  // lensfun's mount that every interchangeable mount fits
    double crop = 0, focal = 0, aperture = 0;  // 0: not given
    double distance = 1000;
    bool distance_given = false;
    double aspect = 1.5;
    bool aspect_given = false;
    ImageSize size;             // the measured (active) area; 0 × 0: not given
    ImageSize frame;            // the frame converters show, inside it; 0 × 0: not given
    std::string from;           // raw file to take maker, model, focal, f-number, size and frame from
    std::string measurements;
};

struct CommandLine {
    Format format = Format::report;
    std::string output;         // empty: standard output
    bool text = false;          // dng: a listing instead of the binary
    bool radial = false;        // dng: FixVignetteRadial instead of the gain maps
    std::string cfa = "RGGB";
    bool cfa_given = false;
    double strength = 1;        // the correction scaled in stops: gain^strength
    std::vector<Run> runs;
    // dng, hugin, report: the photograph to correct, which may lie between
    // the runs.  The settings as they stand after the last argument (its
    // --from, --size, --frame), and the focal length, f-number and distance
    // given after the last run (0: not given there).
    Run photo;
    double photo_focal = 0, photo_aperture = 0, photo_distance = 0;
    const char* photo_option = nullptr;  // an option given after the last run, if any
};

// Reads the command line.  --help and --version print and end the run with
// status 0; a refused argument ends it with status 2 (fail_usage), naming it.
CommandLine read_command_line(int argc, char** argv);

// The widest frame --aspect takes, long side over short.  Film and sensor
// frames run from 1:1 to the 2.7:1 of panoramic cameras; far beyond, the
// 6000-pixel frame the report checks the gain maps on would round its short
// side to nothing.
inline constexpr double aspect_max = 10;

// The --help text.
extern const char* const usage_text;
