/*
 * Turns the end of the process into a C++ exception and catches it around a test body, whose
 * output is diverted at descriptor level into two temporary files.
 */
#include "ended.h"

#include "common/report.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

void end_process(int status) { throw test_support::Ended{status}; }

namespace test_support {

namespace {

std::string drain(std::FILE* file) {
    std::string text;
    // The writes through descriptor 1 or 2 moved the offset this stream shares with them, so
    // reading must go back to the start.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

Outcome capture(const std::function<void()>& body) {
    // Text buffered before the body would otherwise land in its capture.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int saved_out = dup(1), saved_err = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    Outcome outcome;
    try {
        body();
    } catch (const Ended& e) {
        outcome.ended = true;
        outcome.status = e.status;
    }
    // The body's buffered text must leave while descriptors 1 and 2 still lead to the temporary
    // files.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    outcome.out = drain(out);
    outcome.err = drain(err);
    return outcome;
}

}  // namespace test_support
