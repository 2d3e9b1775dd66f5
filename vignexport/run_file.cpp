/*
 * Wraps the descriptor open_regular_input returns in a stdio stream, ending the run with the
 * reason when either step fails.
 */
#include "vignexport/run_file.h"

#include "common/input_file.h"
#include "common/report.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

std::FILE* open_run_file(const std::string& path) {
    std::string error;
    const int fd = open_regular_input(path, error);
    if (fd < 0) fail("%s", error.c_str());
    std::FILE* in = fdopen(fd, "rb");
    if (in == nullptr) {
        // close may overwrite errno, so the reason fdopen left is kept before it.
        const int saved = errno;
        close(fd);
        fail("cannot read %s: %s", path.c_str(), std::strerror(saved));
    }
    return in;
}
