// The end of a session, as a job beside the settings' own: the picture of
// all settings drawn as soon as every setting has its checks' verdict
// (while the last pictures of single settings are still being drawn), the
// profile made once every run folder is in place, then the report.
#pragma once

#include "vignprofile/falloff.h"
#include "vignprofile/job_runner.h"
#include "vignprofile/profile.h"
#include "vignprofile/report.h"
#include "vignprofile/session.h"
#include "vignprofile/setting_run.h"

#include <cstddef>
#include <string>
#include <vector>

struct SessionEnd {
    const Session* session = nullptr;
    std::vector<SettingRun>* runs = nullptr;    // the settings measured in this run
    std::vector<std::size_t> run_of;            // per setting: its run, or none (past the end of runs)

    // Made as it goes.
    std::size_t started = 0;  // processes started
    // Each of the two steps: begun, its process among those started, and
    // finished (at once, when it needs no process).
    bool picture_begun = false, profile_begun = false;
    std::size_t picture_process = 0, profile_process = 0;
    bool picture_done = false, profile_done = false;
    FalloffStep picture;
    ProfileStep profile;
    std::string picture_said, profile_said;
    std::vector<std::string> picture_warnings, profile_warnings;
    // Of each setting, read once it has its verdict (in the folder it is
    // made in, for a setting still being made); then, once every run folder
    // is in place, from the run folders, and once over, what the report says.
    std::vector<SettingResult> results;
    std::vector<bool> read;  // per setting: its result is read
};

// The session end's step (see JobStep).  Once it is over, report.txt is
// written and `results` hold what it says of each setting.  Each setting's
// figures are read as soon as it has its verdict, in the steps that wait
// for the others.  Ends the process with a message when a file cannot be
// written, or vignexport refused the run folders.
Step session_end_step(SessionEnd& end, const Ended* ended);

// Removes what the session end has begun and not finished, when the run is
// stopped.
void abandon_session_end(const SessionEnd& end);
