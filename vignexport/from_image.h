// --from IMAGE, --size and --frame: what a raw file's metadata, or the
// options in its place, say about the lens setting, the sensor and the
// frame that raw converters show.
#pragma once

#include "vignexport/command_line.h"
#include "vignexport/picture.h"

#include "raw_metadata/raw_metadata.h"

#include <string>

// Reads the raw file `run.from`; ends the run when it cannot be read.
raw_metadata::RawMetadata read_from(const Run& run);

// Fills in what `run` was not given of maker, model, focal length, f-number,
// focus distance and image size from the metadata `m` of its raw file;
// options given on the command line win.  When `names_needed` (they go
// into a profile), ends the run when a name it takes is not printable
// UTF-8, naming the file and the field.
void take_from_image(Run& run, bool names_needed, const raw_metadata::RawMetadata& m);

// The picture of `run`; `m` is its raw file's metadata, or null.  Ends the
// run when --frame does not fit inside the active area, or is given
// without an active area to put it in, and when the file's frame is
// beyond aspect_max and no --aspect is given.
Picture picture_of(const Run& run, const raw_metadata::RawMetadata* m);
