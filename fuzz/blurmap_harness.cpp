// Stands in for common/end_process.cpp: linked into the target, it is the
// only definition of the end of the process there, since the target links
// blurmap's libraries without common_end_process.

#include "blurmap_harness.h"

#include "common/report.h"

void end_process(int status) { throw fuzz::BlurmapEnded{status}; }
