// Running text-record statements in a fuzzer: a statement that would end
// the process unwinds back to the target instead, and the layer is put back
// as at the start of a run for the next input.
#pragma once

#include "shadecurve/records/records.h"

namespace fuzz {

// Thrown where the layer would end the process, once its message is
// written and its units are written out.
struct LayerEnded {
    int status;
};

// Puts the layer back as at the start of a run.
void reset_layer();

// Runs `statements`; returns -1 when they returned, otherwise the exit
// status with which the layer ended the run.  The layer is reset after.
template <class Statements>
int run_statements(Statements&& statements) {
    int status = -1;
    try {
        statements();
    } catch (const LayerEnded& end) {
        status = end.status;
    }
    reset_layer();
    return status;
}

}  // namespace fuzz
