/*
 * Prints prefixed printf-style messages to standard error through one shared helper; fail() then
 * exits, warn() returns.
 */
#include "flatrings/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const char* prefix, const char* format, va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say("flatrings: ", format, args);
    va_end(args);
    // Flushes open stdio streams, but destructors of the callers' local objects do not run.
    std::exit(1);
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say("flatrings: warning: ", format, args);
    va_end(args);
}
