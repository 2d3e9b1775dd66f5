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

// How setting `i` of `session` came out, from its run folder; or, when
// `making` names the folder it is being made in, from that folder and
// `state`, the state it will record.  With `known`, what was read before
// of the same files (the figures, flatrings' warnings), when its state
// again says it is in the profile.
SettingResult result_of(const Session& session, std::size_t i, const std::string& making, const RunState* state,
                        const SettingResult* known = nullptr);

// The text of report.txt.  `profile` says what became of lensfun.xml,
// `warnings` holds what the steps after the settings had to say.
std::string report_text(const Session& session, const std::vector<SettingResult>& results,
                        const std::string& profile, const std::vector<std::string>& warnings);

// Every image left out of the profile, with its reason: those refused
// before the settings, and those of each setting.
std::vector<Refusal> all_refusals(const Session& session, const std::vector<SettingResult>& results);
