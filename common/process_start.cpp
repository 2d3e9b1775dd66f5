#include "common/process_start.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

void start_process() {
    // Descriptors are handed out lowest first, so each closed one of 0, 1
    // and 2, taken in order, gets the /dev/null opened for it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held > fd) {
            dup2(held, fd);
            close(held);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
