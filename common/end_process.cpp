// The one place where a program's own logic ends the process, in a file of
// its own so that a harness can link its own definition in its place.
#include "common/report.h"

#include <cstdlib>

void end_process(int status) { std::exit(status); }
