// The tests' end of the process: end_process() throws this instead of
// exiting, and what the code under test wrote on standard error is caught.
#pragma once

#include <functional>
#include <string>

namespace test_support {

struct Ended {
    int status;
};

struct Outcome {
    bool ended = false;  // end_process() was called
    int status = -1;
    std::string err;     // everything written on standard error meanwhile
    std::string out;     // everything written on standard output meanwhile
};

// Runs `body` with standard output and error sent to files, and tells
// whether it ended the process, with what status, and what it wrote.
Outcome capture(const std::function<void()>& body);

}  // namespace test_support
