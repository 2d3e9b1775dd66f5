// Stands in for common/end_process.cpp: linked into the target, it is the
// only definition of the end of the process there, since the target links
// flatrings' libraries without common_end_process.

#include "flatrings_harness.h"

#include "common/report.h"

void end_process(int status) { throw fuzz::FlatringsEnded{status}; }
