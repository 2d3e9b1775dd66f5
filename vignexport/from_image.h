// --from IMAGE: a run's lens and exposure from the metadata of a raw file.
#pragma once

#include "vignexport/command_line.h"

// Fills in what `run` was not given of maker, model, focal length, f-number,
// image size and aspect ratio from the raw file `run.from`; options given
// on the command line win.  Ends the run when the file cannot be read.
void take_from_image(Run& run);
