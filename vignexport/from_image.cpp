#include "vignexport/from_image.h"

#include "vignexport/fail.h"

void take_from_image(Run& run) {
    fail("--from %s: reading raw files is not built in", run.from.c_str());
}
