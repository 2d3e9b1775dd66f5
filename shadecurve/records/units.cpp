// The unit table: connecting numbered units to files and releasing them, the
// buffered output and input of a unit, and the write-out of every unit when
// the process ends.

#include "shadecurve/records/internal.h"

#include "common/process_start.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

namespace {

// Units 0, 5 and 6 and the files the program opens, with room to spare.
constexpr std::size_t table_size = 16;

Unit table[table_size];
bool table_ready = false;

void connect_standard(Unit& u, int number, int fd, const char* name, bool readable) {
    u.connected = true;
    u.number = number;
    u.fd = fd;
    u.standard = true;
    u.can_read = readable;
    u.can_write = !readable;
    u.regular = false;
    // Standard error is never held back; standard output only when it is
    // not a terminal (decided at its first write, see unit_write).
    u.immediate = number == 0;
    u.refused = false;
    u.end_state = EndState::none;
    u.last_location = 0;
    u.name_length = std::strlen(name);
    std::memcpy(u.name, name, u.name_length);
    u.out_length = 0;
    u.in_pos = 0;
    u.in_length = 0;
}

void ready_table() {
    if (table_ready) return;
    table_ready = true;
    connect_standard(table[0], 0, 2, "stderr", false);
    connect_standard(table[1], 5, 0, "stdin", true);
    connect_standard(table[2], 6, 1, "stdout", false);
    table[2].immediate = isatty(1) != 0;
}

// Writes n bytes on fd, whatever the system takes per call.  Returns false
// with errno set when the system refuses.
bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor inherited from the shell: wait.
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return false;
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Writes out the unit's buffer.  Returns false with errno set when refused;
// the buffer is then dropped, since nothing can be written on the unit again.
bool flush(Unit& u) {
    if (u.out_length == 0) return true;
    std::size_t n = u.out_length;
    u.out_length = 0;
    if (u.refused) return true;
    if (!write_all(u.fd, u.out, n)) {
        u.refused = true;
        return false;
    }
    return true;
}

[[noreturn]] void fail_errno(const Unit& u, int error) {
    const char* text = std::strerror(error);
    fail_on(u, text, std::strlen(text));
}

// Releases the unit: writes it out, closes its descriptor and removes it
// from the table.  Returns 0, or the error number of the first refusal.
int release(Unit& u) {
    int error = 0;
    if (!flush(u)) error = errno;
    if (!u.standard && ::close(u.fd) != 0 && errno != EINTR && error == 0) error = errno;
    u.connected = false;
    return error;
}

Unit* free_slot() {
    for (Unit& u : table) {
        if (!u.connected) return &u;
    }
    return nullptr;
}

bool same_file(const Unit& u, const char* path) {
    struct stat named, open;
    return stat(path, &named) == 0 && fstat(u.fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

[[noreturn]] void fail_open(const Statement& st, const char* format, const char* name,
                            std::size_t length) {
    char cause[name_capacity + 128];
    int n = std::snprintf(cause, sizeof cause, format, static_cast<int>(length), name);
    fail(st.location, true, st.unit, "", 0, cause, static_cast<std::size_t>(n));
}

[[noreturn]] void fail_open_errno(const Statement& st, int error) {
    const char* text = std::strerror(error);
    fail(st.location, true, st.unit, "", 0, text, std::strlen(text));
}

// EPERM is the refusal of an immutable or append-only file, EACCES that of
// the permission bits: both are a lack of permission.
bool lacks_permission(int error) { return error == EACCES || error == EPERM; }

}  // namespace

void start_layer() {
    static bool started = false;
    if (started) return;
    started = true;
    // A process started with descriptor 0, 1 or 2 closed would give that
    // number to the next file it opens, and standard output or a failure
    // report would then be written into the file; a closed pipe on standard
    // output, or a write past the file-size limit, must be reported like a
    // full disk, not kill the run before the other units are written out.
    // The program's own start has put that in place already; the layer does
    // not rely on it.
    start_process();
    ready_table();
    std::atexit(write_out_at_exit);
}

void reset_units() {
    for (Unit& u : table) {
        if (u.connected && !u.standard) ::close(u.fd);
        u.connected = false;
    }
    table_ready = false;
}

Unit* find_unit(int number) {
    ready_table();
    for (Unit& u : table) {
        if (u.connected && u.number == number) return &u;
    }
    return nullptr;
}

Unit& statement_unit(const Statement& st) {
    start_layer();
    begin_statement(st, true);
    Unit* u = find_unit(st.unit);
    if (u == nullptr) {
        static const char cause[] = "Unit is not connected";
        fail(st.location, true, st.unit, "", 0, cause, sizeof cause - 1);
    }
    u->last_location = st.location;
    return *u;
}

void unit_write(Unit& u, const char* data, std::size_t n) {
    // The buffer goes out whenever it is full, so the system sees whole
    // blocks of buffer_size bytes.
    for (;;) {
        const std::size_t room = buffer_size - u.out_length;
        const std::size_t part = n < room ? n : room;
        if (part > 0) std::memcpy(u.out + u.out_length, data, part);
        u.out_length += part;
        if (u.out_length < buffer_size) return;
        if (!flush(u)) fail_errno(u, errno);
        data += part;
        n -= part;
        if (n == 0) return;
    }
}

void unit_end_write(Unit& u) {
    if (u.end_state == EndState::none && u.regular) {
        // The first line written since the open ends the file: an existing
        // file longer than the new text must not keep its old tail.
        if (!flush(u)) fail_errno(u, errno);
        off_t here = lseek(u.fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(u.fd, here) != 0) fail_errno(u, errno);
    }
    u.end_state = EndState::at_end;
    if (u.immediate && !flush(u)) fail_errno(u, errno);
}

bool unit_fill(Unit& u) {
    if (u.out_length > 0 && !flush(u)) fail_errno(u, errno);
    u.in_pos = 0;
    u.in_length = 0;
    for (;;) {
        ssize_t got = ::read(u.fd, u.in, buffer_size);
        if (got > 0) {
            u.in_length = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) return false;
        if (errno != EINTR) fail_errno(u, errno);
    }
}

}  // namespace records

using namespace records;

void open_unit(const Statement& st, const char* name, std::size_t length, OpenStatus status) {
    start_layer();
    begin_statement(st, true);
    while (length > 0 && name[length - 1] == ' ') --length;

    if (length >= name_capacity) fail_open_errno(st, ENAMETOOLONG);
    char path[name_capacity];
    std::memcpy(path, name, length);
    path[length] = '\0';
    // A name with a NUL inside would silently open a file of another name.
    if (std::memchr(name, '\0', length) != nullptr) fail_open_errno(st, EINVAL);

    if (Unit* u = find_unit(st.unit)) {
        if (same_file(*u, path)) {
            u->last_location = st.location;
            return;
        }
        // Another file on the unit: release that one first.
        u->last_location = st.location;
        if (int error = release(*u)) fail_errno(*u, error);
    }

    const bool old = status == OpenStatus::old;

    // A FIFO, pipe, device or socket is read (the measurement file, status
    // old) or written (an output), never both: held open for writing by the
    // reader itself a FIFO never comes to its end, and one opened for both
    // without a reader takes the output and throws it away.  Opened for one
    // direction, a FIFO waits for the other end, as a shell's redirection does.
    struct stat named;
    const bool special =
        stat(path, &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode);
    bool can_read = !special || old, can_write = !special || !old;
    const int one_way = old ? O_RDONLY : O_WRONLY;
    int fd = ::open(path, (special ? one_way : O_RDWR) | O_CLOEXEC | O_NOCTTY | (old ? 0 : O_CREAT),
                    0666);
    int error = errno;
    if (fd < 0 && !special && (lacks_permission(error) || error == EROFS)) {
        can_write = false;
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && lacks_permission(errno)) {
            can_read = false;
            can_write = true;
            fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        }
        // A missing file that may not be created: the first refusal tells why.
        if (fd < 0 && errno != ENOENT) error = errno;
    }
    if (fd < 0) {
        if (error == ENOENT && old) fail_open(st, "File '%.*s' does not exist", path, length);
        if (lacks_permission(error))
            fail_open(st, "Permission denied trying to open file '%.*s'", path, length);
        if (error == EISDIR) fail_open(st, "'%.*s' is a directory", path, length);
        fail_open_errno(st, error);
    }

    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        fail_open_errno(st, error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail_open(st, "'%.*s' is a directory", path, length);
    }

    Unit* u = free_slot();
    if (u == nullptr) {
        ::close(fd);
        fail_open_errno(st, EMFILE);
    }
    u->connected = true;
    u->number = st.unit;
    u->fd = fd;
    u->standard = false;
    u->can_read = can_read;
    u->can_write = can_write;
    u->regular = S_ISREG(info.st_mode);
    u->immediate = false;
    u->refused = false;
    // Only a regular file is empty by its size: a pipe's size is 0 whatever
    // will come through it.
    u->end_state = u->regular && info.st_size == 0 ? EndState::at_end : EndState::none;
    u->last_location = st.location;
    u->name_length = length;
    std::memcpy(u->name, path, length);
    u->out_length = 0;
    u->in_pos = 0;
    u->in_length = 0;
}

void close_unit(const Statement& st) {
    start_layer();
    begin_statement(st, true);
    Unit* u = find_unit(st.unit);
    if (u == nullptr) return;
    u->last_location = st.location;
    if (int error = release(*u)) fail_errno(*u, error);
}

void close_all_units() {
    ready_table();
    for (Unit& u : table) {
        if (!u.connected) continue;
        int error = release(u);
        if (error != 0 && !failure_reported()) fail_errno(u, error);
    }
}
