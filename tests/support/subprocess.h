// Running a built program as a child process, the way a user's shell does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    int status = -1;      // exit status when the child exited, else -1
    int signal = 0;       // the signal that killed the child, else 0
    std::string out;      // everything written on standard output
    std::string err;      // everything written on standard error
};

struct RunOptions {
    std::filesystem::path cwd;          // working directory (empty: inherit)
    std::string argv0;                  // argument zero (empty: the program path)
    std::string stdin_text;             // fed to standard input, then closed
    std::string stdout_path;            // send standard output to this file instead of capturing it
    std::string stderr_path;            // send standard error to this file instead of capturing it
    bool merge_stderr = false;          // standard error into the standard-output capture (2>&1)
    std::string stdin_path;             // standard input from this file instead of stdin_text
    bool stdout_closed_pipe = false;    // standard output into a pipe that nobody reads
    std::vector<int> closed;            // descriptors among 0, 1, 2 the child starts without
    long long file_size_limit = -1;     // RLIMIT_FSIZE in bytes (-1: inherited)
    long long memory_limit = -1;        // RLIMIT_AS in bytes (-1: inherited)
    int timeout_seconds = 120;          // the child is killed with SIGKILL after this
    bool timeout_expected = false;      // being killed at the timeout is no failure of the test
    int kill_when_readable = -1;        // SIGKILL the child once this descriptor (an inotify or
                                        // timer descriptor, close-on-exec) is readable
};

// Runs `program` with `args` (argument zero excluded) and waits for it.
// Fails the current test (and returns status -1) if the child cannot be started.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Empty when a child can be run as a user to whom permission bits apply (we
// are not root, or root can drop to user and group 65534 with setpriv), else
// the reason why not, for a test to skip with.
std::string unprivileged_unavailable();

// Runs `program` like run(), but as a user to whom permission bits apply:
// as root, a copy of it (the build tree may be out of that user's reach)
// runs as user and group 65534.  options.cwd must be reachable for that user.
RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options);

}  // namespace test_support
