#include "common/input_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refused(const std::string& path, const char* reason, std::string& error) {
    error = "cannot read " + path + ": " + reason;
    return false;
}

// What a file of `mode` is, in the words of a message, or null for a
// regular file.
const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a pipe or FIFO; a regular file is needed";
    if (S_ISCHR(mode)) return "a character device; a regular file is needed";
    if (S_ISBLK(mode)) return "a block device; a regular file is needed";
    if (S_ISSOCK(mode)) return "a socket; a regular file is needed";
    return "not a regular file";
}

}  // namespace

bool is_regular_input(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return refused(path, std::strerror(errno), error);
    if (const char* kind = kind_of(st.st_mode)) return refused(path, kind, error);
    return true;
}

int open_regular_input(const std::string& path, std::string& error) {
    if (!is_regular_input(path, error)) return -1;
    // O_NONBLOCK: a FIFO put in the file's place since the look-up opens
    // at once instead of waiting for a writer, and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        refused(path, std::strerror(errno), error);
        return -1;
    }
    struct stat st {};
    const char* kind = ::fstat(fd, &st) != 0 ? std::strerror(errno) : kind_of(st.st_mode);
    if (kind) {
        ::close(fd);
        refused(path, kind, error);
        return -1;
    }
    // Reads of a regular file never block; the flag is cleared all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
