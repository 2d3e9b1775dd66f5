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
