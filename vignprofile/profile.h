// DIR/lensfun.xml: vignexport's lensfun document over the run folders of
// every setting that went into the profile, each with its lens, focal
// length, f-number and focus distance.
#pragma once

#include "vignprofile/run_folders.h"
#include "vignprofile/setting_run.h"
#include "vignprofile/settings.h"

#include <string>
#include <vector>

// The distance a profile entry gives when no focus distance is known.  The
// lens database weighs distances as 0.1/d and takes 1000 m for a photo
// whose distance it does not know: an entry at 1000 m is then matched
// exactly by such photos, and lies within 0.1/d of any other.
inline constexpr double unknown_distance = 1000;

// The vignexport command that writes the document of the settings `entries`
// (indices into `settings`) on its standard output into `output`, run in
// `dir`.
Command profile_command(const Programs& programs, const std::string& dir, const std::vector<Setting>& settings,
                        const std::vector<RunFolder>& folders, const std::vector<std::size_t>& entries,
                        const std::string& output, const std::string& errors);
