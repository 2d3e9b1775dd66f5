/*
 * Ends the process through std::exit, so open output streams are flushed.
 */
#include "vignexport/fail.h"

#include <cstdlib>

void end_run(int status) { std::exit(status); }
