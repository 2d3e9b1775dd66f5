// DIR/report.txt: one table across all settings, lens by lens (focal
// length, f-number, distance, images, each colour's fall-off at the
// corner, the colour shift, the fit's residual, the images' disagreement),
// then the warnings and every refused image with its reason.
#pragma once

#include "vignprofile/figures.h"
#include "vignprofile/session.h"
#include "vignprofile/state.h"

#include <string>
#include <vector>

// How a setting came out, as its run folder records it.
struct SettingResult {
    bool in_profile = false;  // a complete run: an entry of lensfun.xml
    std::string refusal;      // why not, when not
    RunState state;           // as recorded (empty for a blocked setting)
    Figures figures;          // when in_profile
    std::vector<std::string> flat_warnings;  // what flatrings warned of the flat fields, image by image
};

// Repeated images of a setting that disagree by more than this are named.
inline constexpr double spread_limit = 0.02;

// The results of every setting of `session`, in its order, from the run
// folders.
std::vector<SettingResult> collect_results(const Session& session);

// The text of report.txt.  `profile` says what became of lensfun.xml,
// `warnings` holds what the steps after the settings had to say.
std::string report_text(const Session& session, const std::vector<SettingResult>& results,
                        const std::string& profile, const std::vector<std::string>& warnings);

// Every image left out of the profile, with its reason: those refused
// before the settings, and those of each setting.
std::vector<Refusal> all_refusals(const Session& session, const std::vector<SettingResult>& results);
