// Everything one run of vignprofile knows, from the command line to the
// plan of each setting, for the steps that end it: the profile, the
// report and the pictures.
#pragma once

#include "vignprofile/images.h"
#include "vignprofile/plan.h"
#include "vignprofile/run_folders.h"
#include "vignprofile/setting_run.h"
#include "vignprofile/settings.h"

#include <string>
#include <vector>

struct Session {
    std::string dir;         // the profile's folder, absolute
    std::string shown_dir;   // as the command line gave it, for messages
    const Programs* programs = nullptr;
    int npoly = -6;
    std::vector<Image> images;
    std::vector<Setting> settings;
    std::vector<RunFolder> folders;  // one per setting
    std::vector<Plan> plans;         // one per setting
    std::size_t measured = 0;        // the settings this run measures
    std::vector<Refusal> refused;    // images refused before any setting was measured
    std::vector<std::string> notes;  // what the report says besides
};
