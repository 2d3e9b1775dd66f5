/*
 * Formats printf-style messages and writes output with its errors checked. fail and warn hand
 * their arguments to say, which writes to standard error; write_output turns an open, write, flush
 * or close error into a call of fail, which does not return.
 */
#include "vignexport/fail.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void say(const char* prefix, const char* fmt, va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
}

}  // namespace

void fail(const char* fmt, ...) {
    // Pushes out buffered output first, so it comes ahead of the message.
    std::fflush(stdout);
    va_list args;
    va_start(args, fmt);
    say("vignexport: ", fmt, args);
    va_end(args);
    end_run(1);
}

void warn(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    say("vignexport: warning: ", fmt, args);
    va_end(args);
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // "ab" gives length 2 and a buffer of 3: the terminator lands on the string's own.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

void write_output(const std::string& path, const std::string& bytes) {
    const char* name = path.empty() ? "standard output" : path.c_str();
    std::FILE* out = path.empty() ? stdout : std::fopen(path.c_str(), "wb");
    if (out == nullptr) fail("cannot write %s: %s", name, std::strerror(errno));
    errno = 0;
    std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
    // An error met while the buffer was flushed leaves only the error flag;
    // the close that follows may then succeed.
    bool lost = written != bytes.size() || std::fflush(out) != 0 || std::ferror(out) != 0;
    int saved = errno;
    // A close error counts only if nothing failed earlier, keeping the first reason.
    if (std::fclose(out) != 0 && !lost) {
        lost = true;
        saved = errno;
    }
    if (lost) fail("cannot write %s: %s", name, std::strerror(saved != 0 ? saved : EIO));
}
