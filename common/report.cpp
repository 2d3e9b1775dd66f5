/*
 * Builds each message as one string and hands it to a single fwrite on standard error. The failing
 * functions flush standard output, let say compose the line and then call end_process, while warn
 * returns to its caller. They share the name pointer, so a message sent before set_program_name
 * starts with a bare colon.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The caller's pointer is kept, not a copy of the text, so the string must stay valid as long as
// messages can be written.
const char* name = "";

// One message, formed whole and written with one call, so that the lines of
// programs that share a standard error (jobs run side by side) never mix.
void say(const char* kind, const char* fmt, va_list args, const char* after) {
    va_list again;
    // The measuring pass uses up args; the writing pass needs a list of its own.
    va_copy(again, args);
    std::string text = name;
    text += ": ";
    text += kind;
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    if (length > 0) {
        std::size_t at = text.size();
        // The extra byte holds the terminating null that vsnprintf writes, and pop_back drops it:
        // a 5-character message grows the string by 6, then leaves 5.
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, fmt, again);
        text.pop_back();
    }
    va_end(again);
    text += '\n';
    text += after;
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void set_program_name(const char* program) { name = program; }

const char* program_name() { return name; }

void fail_with(int status, const char* fmt, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, fmt);
    say("", fmt, args, "");
    va_end(args);
    end_process(status);
}

void fail(const char* fmt, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, fmt);
    say("", fmt, args, "");
    va_end(args);
    end_process(exit_refused);
}

void fail_usage(const char* fmt, ...) {
    std::fflush(stdout);
    std::string hint = format("Try '%s --help'.\n", name);
    va_list args;
    va_start(args, fmt);
    say("", fmt, args, hint.c_str());
    va_end(args);
    end_process(exit_misuse);
}

void warn(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    say("warning: ", fmt, args, "");
    va_end(args);
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.pop_back();
    }
    va_end(again);
    return text;
}
