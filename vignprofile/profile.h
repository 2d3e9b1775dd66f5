// DIR/lensfun.xml: vignexport's lensfun document over the run folders of
// every setting that went into the profile, each with its lens, focal
// length, f-number and focus distance.
#pragma once

#include "vignprofile/run_folders.h"
#include "vignprofile/setting_run.h"
#include "vignprofile/settings.h"

#include <string>
#include <vector>

// The vignexport command that writes the document of the settings `entries`
// (indices into `settings`) on its standard output into `output`, run in
// `dir`.  A setting of raw files is exported --from its first image, for
// the frame the converters show, the camera and its colour matrix; a
// setting of TIFFs by the options alone.  An unknown distance is written
// as the lens database's infinity_distance.
Command profile_command(const Programs& programs, const std::string& dir, const std::vector<Setting>& settings,
                        const std::vector<RunFolder>& folders, const std::vector<std::size_t>& entries,
                        const std::vector<Image>& images, const std::string& output, const std::string& errors);
