// The one place where blurmap's own logic ends the process.  It lives in a
// file of its own so that a harness which reads many lens lists in one
// process (a fuzzer) can link its own definition in place of this one.
#include "blurmap/fail.h"

#include <cstdlib>

void end_process(int status) { std::exit(status); }
