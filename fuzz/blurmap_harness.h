// Reading lens lists in a fuzzer: where blurmap would end the process, the
// read unwinds back to the target.
#pragma once

namespace fuzz {

// Thrown in place of blurmap's end of the process.
struct BlurmapEnded {
    int status;
};

}  // namespace fuzz
