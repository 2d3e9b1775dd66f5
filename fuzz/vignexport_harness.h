// Reading vign_params.dat in a fuzzer: where vignexport would end the
// process, the read unwinds back to the target.
#pragma once

namespace fuzz {

// Thrown in place of vignexport's end of the run.
struct VignexportEnded {
    int status;
};

}  // namespace fuzz
