// The curves one output is made from: one run's, or several runs'
// interpolated for the setting of the photo to correct, as the lens
// database interpolates its own entries; each colour's curve for the gain
// maps, and the one curve of the single-curve forms (the luminance by
// default), with the strength and the frame they are exported for.
#pragma once

#include "vignexport/command_line.h"
#include "vignexport/curve.h"
#include "vignexport/picture.h"
#include "vignexport/params.h"

#include <string>
#include <vector>

struct Shading {
    std::string where;        // for messages: the run's vign_params.dat, or "the photo's setting"
    // Channels 1 to 4 (red, green, blue, mean), r = 1 at the corner of the
    // measured area, at strength 1, where shadecurve fitted them;
    // `colours`: red, green and blue all were.
    Curve channel[Nchannels];
    bool fitted[Nchannels] = {};
    bool colours = false;
    // The one curve of lensfun, hugin and dng --radial, at strength 1 and
    // r = 1 at the corner of the measured area, and what it is ("the
    // luminance: ...", "channel 2 (green)").
    Curve single;
    std::string single_name;  // short, for warnings: "the luminance", "channel 2 (green)"
    std::string single_text;  // in full, for the outputs
    bool single_fitted = true;  // false: --channel asks for a channel shadecurve left out
    double strength = 1;
    Picture picture;          // the frame, the colour pattern, the size
    // With an interpolation: a line per run and its weight, for the report.
    std::string interpolation;
};

// A run read and checked: its folder's vign_params.dat and its picture.
struct ReadRun {
    Run run;
    Params params;
    Picture picture;
};

// The shading of one run as it is, for `picture` (its own, or the
// photo's, whose colour matrix weighs the luminance).
Shading run_shading(const ReadRun& r, const Picture& picture, double strength);

// The shading of the photo of setting `photo` from `runs` (each with its
// --focal and --aperture), weighted as the lens database weighs its
// entries.  Ends the run, naming the nearest runs, when the setting lies
// farther than the database's cut-off from every run, and, naming the
// run, when a run lacks its setting.
Shading interpolated_shading(const std::vector<ReadRun>& runs, const Picture& photo, double focal, double aperture,
                             double distance, double strength);

// Ends the run when the one curve is a channel shadecurve left out.
void need_single(const Shading& s);

// The single curve at the strength, in the converters' frame: what
// lensfun and hugin carry.
Curve frame_curve(const Shading& s);
// The same in the measured area (FixVignetteRadial, on the DNG's own area).
Curve area_curve(const Shading& s);
// Channel `channel` (1..4) at the strength in the measured area (the
// gain maps).
Curve colour_curve(const Shading& s, int channel);
