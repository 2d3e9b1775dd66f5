#include "common/whole_file.h"

#include "common/report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of `bytes` to `fd`; 0 or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The descriptor that a name of the process's own open files stands for
// ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"), or -1.  Such a name is
// written through the descriptor the process already holds: opening it
// again would start a file that the shell opened for appending at its
// beginning, or cut it.
int own_descriptor(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 9) continue;
        int fd = 0;
        for (std::size_t k = length; k < path.size(); ++k) {
            if (path[k] < '0' || path[k] > '9') return -1;
            fd = fd * 10 + (path[k] - '0');
        }
        return fd;
    }
    return -1;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Way { replace, in_place, descriptor };

struct Target {
    Way way = Way::replace;
    std::string path;   // the file itself, every link followed
    int fd = -1;        // Way::descriptor
    bool exists = false;
    struct stat st {};
};

// Follows the links of `path` to the file they end at.  A link into /proc
// (the process's own descriptors) ends the walk: what it names is written
// in place.
int find_target(const std::string& path, Target& t) {
    t.path = path;
    for (int hops = 0;; ++hops) {
        const int own = own_descriptor(t.path);
        if (own >= 0) {
            t.way = Way::descriptor;
            t.fd = own;
            return 0;
        }
        if (t.path.compare(0, 6, "/proc/") == 0) {
            t.way = Way::in_place;
            t.exists = true;
            return 0;
        }
        if (::lstat(t.path.c_str(), &t.st) != 0) {
            if (errno != ENOENT) return errno;
            t.exists = false;
            return 0;
        }
        t.exists = true;
        if (!S_ISLNK(t.st.st_mode)) break;
        if (hops == 40) return ELOOP;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(t.path.c_str(), link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = '\0';
        t.path = link[0] == '/' ? std::string(link) : folder_of(t.path) + "/" + link;
    }
    if (!S_ISREG(t.st.st_mode) || t.st.st_nlink > 1) t.way = Way::in_place;
    return 0;
}

// The temporary file while it exists, for the handler of the signals that
// end a process at a user's request: it removes the file and lets the
// signal end the process as it would have.
char temporary[PATH_MAX];
volatile std::sig_atomic_t has_temporary = 0;
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlier_actions[3];

extern "C" void remove_temporary_and_reraise(int sig) {
    if (has_temporary) ::unlink(temporary);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void guard_temporary(const std::string& name) {
    std::memcpy(temporary, name.c_str(), name.size() + 1);
    has_temporary = 1;
    for (int k = 0; k < 3; ++k) {
        struct sigaction action {};
        sigaction(cleanup_signals[k], nullptr, &earlier_actions[k]);
        // A signal the caller ignores (nohup's SIGHUP) stays ignored.
        if (earlier_actions[k].sa_handler != SIG_DFL) continue;
        action.sa_handler = remove_temporary_and_reraise;
        sigemptyset(&action.sa_mask);
        sigaction(cleanup_signals[k], &action, nullptr);
    }
}

void release_temporary() {
    for (int k = 0; k < 3; ++k) {
        if (earlier_actions[k].sa_handler == SIG_DFL) sigaction(cleanup_signals[k], &earlier_actions[k], nullptr);
    }
    has_temporary = 0;
}

int write_in_place(const std::string& path, bool truncate, std::string_view bytes) {
    int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    if (truncate) flags |= O_TRUNC;
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int error = write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

// Makes the temporary file beside the target; -1 with errno on failure.
int make_temporary(const Target& t, std::string& name) {
    name = folder_of(t.path) + "/" + base_of(t.path) + ".partial-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
        name = folder_of(t.path) + "/.partial-XXXXXX";
        fd = ::mkstemp(name.data());
    }
    return fd;
}

int replace(const Target& t, std::string_view bytes) {
    std::string name;
    const int fd = make_temporary(t, name);
    if (fd < 0) {
        const int error = errno;
        // A folder that refuses a new file may still let its file be
        // written: then in place, as an ordinary open would.
        if (t.exists && (error == EACCES || error == EPERM)) return write_in_place(t.path, true, bytes);
        return error;
    }
    guard_temporary(name);
    mode_t mode;
    if (t.exists) {
        mode = t.st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = write_all(fd, bytes);
    if (error == 0 && t.exists) {
        // The owner first: fchown may clear the set-id bits that fchmod sets.
        // Only a privileged process may give the file away; anyone else
        // keeps the file as their own, as an ordinary rewrite would not.
        struct stat now;
        if (::fstat(fd, &now) == 0 && (now.st_uid != t.st.st_uid || now.st_gid != t.st.st_gid)) {
            if (::fchown(fd, t.st.st_uid, t.st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid);
        }
    }
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::rename(name.c_str(), t.path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(name.c_str());
    release_temporary();
    return error;
}

}  // namespace

int write_whole_file(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ENOENT;
    Target t;
    if (const int error = find_target(path, t)) return error;
    switch (t.way) {
        case Way::descriptor: return write_all(t.fd, bytes);
        case Way::in_place:
            return write_in_place(t.path, S_ISREG(t.st.st_mode) && t.st.st_nlink > 1, bytes);
        case Way::replace: break;
    }
    return replace(t, bytes);
}

void write_whole_file_or_fail(const std::string& path, std::string_view bytes) {
    if (const int error = write_whole_file(path, bytes)) fail("cannot write %s: %s", path.c_str(), std::strerror(error));
}

void write_standard_output(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        fail("cannot write standard output: %s", std::strerror(errno != 0 ? errno : EIO));
}

void close_standard_output() {
    // An error met while the buffer was flushed earlier leaves only the
    // stream's error flag behind; the last flush may then succeed.
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (lost) fail("cannot write standard output: %s", std::strerror(errno != 0 ? errno : EIO));
    // The descriptor itself: a file system may report a lost write only at
    // close.  The stream stays open, with nothing buffered, so that the
    // exit that follows has nothing more to write.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF)
        fail("cannot write standard output: %s", std::strerror(errno));
}
