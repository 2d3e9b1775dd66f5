// Opening images in a fuzzer: where flatrings would end the process, the
// read unwinds back to the target.
#pragma once

namespace fuzz {

// Thrown in place of the end of the process.
struct FlatringsEnded {
    int status;
};

}  // namespace fuzz
