#include "common/process_start.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child: close `closed`, start, and report in the exit status whether
// each closed descriptor now holds /dev/null read-only and both signals are
// ignored (bit k: a fault found for descriptor k; bit 3: a signal).
int start_with_closed(const std::vector<int>& closed) {
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        for (int fd : closed) close(fd);
        start_process();
        int faults = 0;
        for (int fd : closed) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || write(fd, "x", 1) != -1) faults |= 1 << fd;
        }
        struct sigaction pipe_action, size_action;
        sigaction(SIGPIPE, nullptr, &pipe_action);
        sigaction(SIGXFSZ, nullptr, &size_action);
        if (pipe_action.sa_handler != SIG_IGN || size_action.sa_handler != SIG_IGN) faults |= 8;
        // A file opened now must not take a standard descriptor's number.
        const int next = open("/dev/null", O_RDONLY);
        if (next <= 2) faults |= 16;
        _exit(faults);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(ProcessStart, ClosedStandardDescriptorsHoldDevNull) {
    const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        EXPECT_EQ(start_with_closed(closed), 0);
    }
}

}  // namespace
