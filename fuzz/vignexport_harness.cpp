// Stands in for vignexport/end_run.cpp: linked into the target ahead of
// vignexport_core, it keeps that file's definition from being linked at all.

#include "vignexport_harness.h"

#include "vignexport/fail.h"

void end_run(int status) { throw fuzz::VignexportEnded{status}; }
