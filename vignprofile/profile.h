// DIR/lensfun.xml: vignexport's lensfun document over the run folders of
// every setting that went into the profile, each with its lens, focal
// length, f-number and focus distance.
#pragma once

#include "vignprofile/job_runner.h"
#include "vignprofile/report.h"
#include "vignprofile/session.h"
#include "vignprofile/state.h"

#include <string>
#include <vector>

// The vignexport command that writes the document of the settings `entries`
// (indices into the session's settings) on its standard output into
// `output`, run in DIR.  A setting of raw files is exported --from its
// first image, for the frame the converters show, the camera and its
// colour matrix; a setting of TIFFs by the options alone.  An unknown
// distance is written as the lens database's infinity_distance.
Command profile_command(const Session& session, const std::vector<std::size_t>& entries, const std::string& output,
                        const std::string& errors);

// The document's step: its command, when a setting went into the profile
// and the document is not known to be as the command would make it, and
// the temporary files of its streams.
struct ProfileStep {
    std::vector<std::size_t> entries;
    bool run = false;
    Command command;
    std::string output, errors;
    ProfileState state;  // as it will be recorded (as it was, when not `run`)
};

ProfileStep prepare_profile(const Session& session, const std::vector<SettingResult>& results);

// Writes DIR/lensfun.xml from what the command wrote (`outcome`, its
// outcome), and then its state (DIR/vignprofile.state), or removes both when
// no setting went into the profile (the document would speak for images that
// are no longer there); adds what vignexport warned of to `warnings`;
// returns what the report says of the document.  Ends the run, with vignexport's message, when vignexport
// refused the run folders.
std::string finish_profile(const Session& session, const ProfileStep& step, const Outcome& outcome,
                           std::vector<std::string>& warnings);
