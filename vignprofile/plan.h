// Which settings this run measures: what a killed run left is cleared
// away, and a setting whose run folder records the same images and options
// is left as it is.
#pragma once

#include "vignprofile/run_folders.h"
#include "vignprofile/settings.h"
#include "vignprofile/state.h"

#include <string>
#include <vector>

enum class Plan {
    measure,     // no run folder yet, or one of an earlier setting or images
    up_to_date,  // the run folder is this setting's, images and options unchanged
    blocked,     // a folder of that name is there that no run of vignprofile made
};

// Removes what a run killed half-way left in `dir`: the folders a setting
// is made in or moved aside into, under each lens folder of `folders`, and
// the temporary files beside the profile's own files.
void clear_leftovers(const std::string& dir, const std::vector<RunFolder>& folders);

// The plan of each setting.  A run folder whose images were only touched
// gets its state written afresh with their new stamps; `redo` measures
// every setting that is not blocked.  `recipe`: see setting_text().
std::vector<Plan> plan_settings(const std::string& dir, const std::vector<Setting>& settings,
                                const std::vector<RunFolder>& folders, const std::vector<Image>& images, int npoly,
                                const std::string& recipe, bool redo);

// The state in the run folder `folder`; false when it has none that this
// version reads.
bool read_run_state(const std::string& folder, RunState& state);
