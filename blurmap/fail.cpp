#include "blurmap/fail.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

void fail(const char* format, ...) {
    std::fputs("blurmap: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    end_process(1);
}

void refuse_too_many_lenses() {
    put(stdout, "standard output", "\nToo many lines in lenses.txt!\n");
    close_or_fail(stdout, "standard output");
    end_process(1);
}

void put(std::FILE* out, const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(out, format, args);
    va_end(args);
    if (written < 0) fail("cannot write %s: %s", name, std::strerror(errno));
}

void close_or_fail(std::FILE* out, const char* name) {
    // A write whose error was met while the buffer was flushed earlier
    // leaves only the error flag behind; the final close may then succeed.
    bool lost = std::ferror(out) != 0;
    errno = 0;
    int closed = std::fclose(out);
    if (lost || closed != 0) {
        fail("cannot write %s: %s", name, std::strerror(errno != 0 ? errno : EIO));
    }
}
