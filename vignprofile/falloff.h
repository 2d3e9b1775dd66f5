// DIR/falloff.png: the corner fall-off in EV against the f-number, a line
// for each lens and focal length, beside the luminance curves of all
// settings; drawn by gnuplot from two data files in DIR.
#pragma once

#include "vignprofile/report.h"
#include "vignprofile/session.h"

#include <string>
#include <vector>

inline constexpr const char* corner_data = "falloff-corner.dat";
inline constexpr const char* curves_data = "falloff-curves.dat";

// The text of the two data files (see plots/falloff.gp for their layout).
std::string corner_text(const Session& session, const std::vector<SettingResult>& results);
std::string curves_text(const Session& session, const std::vector<SettingResult>& results);

// The picture's title: the lenses it shows.
std::string falloff_title(const Session& session, const std::vector<SettingResult>& results);

// The picture's step: drawn when its data changed or the picture is
// missing, in a folder of its own.
struct FalloffStep {
    std::string corner, curves;  // the data files' texts
    bool draw = false;
    Command command;             // when `draw`
    std::string work, errors;
};

FalloffStep prepare_falloff(const Session& session, const std::vector<SettingResult>& results);

// Moves the picture into place (or removes an earlier one that could not
// be drawn again), then writes the data files: data files as they should
// be then always stand beside their own picture, also after a kill.  Adds
// what gnuplot said of a failure to `warnings`; returns what the report
// says of the picture.
std::string finish_falloff(const Session& session, const FalloffStep& step, const Outcome& outcome,
                           std::vector<std::string>& warnings);
