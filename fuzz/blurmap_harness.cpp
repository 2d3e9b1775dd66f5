// Stands in for blurmap/end_process.cpp: linked into the target ahead of
// blurmap_core, it keeps that file's definition from being linked at all.

#include "blurmap_harness.h"

#include "blurmap/fail.h"

void end_process(int status) { throw fuzz::BlurmapEnded{status}; }
