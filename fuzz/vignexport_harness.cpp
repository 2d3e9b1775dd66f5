// Stands in for common/end_process.cpp, which the fuzz target does not link:
// where vignexport would end the process, the read unwinds to the target.

#include "vignexport_harness.h"

#include "common/report.h"

void end_process(int status) { throw fuzz::VignexportEnded{status}; }
