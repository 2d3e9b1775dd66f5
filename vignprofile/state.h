// What a run folder records of the run that made it, so that a later run
// can tell whether the setting must be measured again: the setting and the
// options, each image's size, modification time and checksum, and how the
// run ended.  It is the last file written into a run folder, which then
// takes its place whole: a folder without it is no run folder of ours.
#pragma once

#include "vignprofile/images.h"
#include "vignprofile/settings.h"

#include <cstdint>
#include <string>
#include <vector>

// The file's name inside a run folder.
inline constexpr const char* state_file = "vignprofile.state";

struct Stamp {
    std::string path;            // the image's real path
    long long size = -1;         // bytes
    long long mtime_ns = 0;      // modification time, nanoseconds since the epoch
    std::uint64_t checksum = 0;  // of the content measured
    bool has_checksum = false;   // false: the content changed while it was measured
};

struct RunState {
    std::string setting;                // what decides besides the images: lens, values, options
    std::vector<Stamp> images;          // in the setting's order
    bool complete = false;              // a profile entry (else the setting was refused)
    std::string refusal;                // why, when not complete
    std::vector<std::string> refused;   // per image: why it was refused, "" where it was measured
    std::vector<std::string> notes;     // what the report says of the run besides
};

// The text that stands for the setting and the options in a state file;
// `recipe` says how the setting is measured (the programs, their options).
std::string setting_text(const Setting& setting, int npoly, const std::string& recipe);

// The size and modification time of `path`; false, with errno set, when it
// cannot be read.
bool stamp_of(const std::string& path, Stamp& stamp);

// The file's text for `state`, and `state` read back from it (false when
// the text is not a state file of this version).
std::string state_text(const RunState& state);
bool parse_state(const std::string& text, RunState& state);

// What the profile's folder records of how its lensfun.xml was made, in a
// file of the same name: vignexport's command, the checksum of what it read
// (each entry's state and fit), the document's checksum, and what
// vignexport said.  A run whose command and inputs are the same, and whose
// document is as it was, need not start vignexport.
struct ProfileState {
    std::string command;
    std::uint64_t inputs = 0;    // of what vignexport reads: each entry's state and fit
    std::uint64_t document = 0;
    std::vector<std::string> said;
};

std::string profile_state_text(const ProfileState& state);
bool parse_profile_state(const std::string& text, ProfileState& state);

// How a setting stands against the state of its last run.
enum class Freshness {
    current,  // images and options as they were: nothing to do
    touched,  // some image's time or size differs but its content does not: record the new stamps
    changed,  // measure again
};

// Compares the setting's images now (`now`: stamps without checksums) with
// `recorded`; where a stamp differs, the image's checksum decides, and
// `now` gets the checksums it read.
Freshness compare_state(const RunState& recorded, const std::string& setting, std::vector<Stamp>& now);
