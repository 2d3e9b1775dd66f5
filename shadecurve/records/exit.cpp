// The one place where the text-record layer ends the process.  It lives in a
// file of its own so that a harness which runs many statements in one
// process (a fuzzer) can link its own definition in place of this one.

#include "shadecurve/records/internal.h"

#include <cstdlib>

#include <unistd.h>

namespace records {

void end_process(int status, bool exit_begun) {
    // Inside the process-end hook exit() has already begun and may not be
    // called again.
    if (exit_begun) _exit(status);
    std::exit(status);
}

}  // namespace records
