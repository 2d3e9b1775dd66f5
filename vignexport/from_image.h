// --from IMAGE: a run's lens and exposure from the metadata of a raw file.
#pragma once

#include "vignexport/command_line.h"

// Fills in what `run` was not given of maker, model, focal length, f-number,
// image size and aspect ratio from the raw file `run.from`; options given
// on the command line win.  Ends the run when the file cannot be read, and,
// when `names_needed` (they go into a profile), when a name it takes is not
// printable UTF-8, naming the file and the field.
void take_from_image(Run& run, bool names_needed);
