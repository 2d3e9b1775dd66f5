// How every program of the project tells its user what went wrong: one line
// on standard error that begins with the program's name, and one place
// where the process ends.
#pragma once

#include <string>

// The exit statuses of the programs that feed and carry on the two fitting
// programs (those two keep the statuses their own pages state).
constexpr int exit_success = 0;
constexpr int exit_refused = 1;  // a refused input or a failed write
constexpr int exit_misuse = 2;   // a command line that cannot be followed

// Sets the name that begins every message; called once, first thing in main.
void set_program_name(const char* name);

// The name set by set_program_name ("" before it).
const char* program_name();

// Ends the process with `status` through exit(), which writes out what the C
// library's streams still hold.  Every failure of a run ends here; it lives
// in a file of its own (end_process.cpp) so that a test or fuzz harness that
// runs many inputs in one process can link its own definition instead.
[[noreturn]] void end_process(int status);

// Writes "NAME: ", the formatted message and a line feed on standard error
// in one write, then ends the process with `status`.  What standard output
// still buffers is written out first, so the message follows it.
[[noreturn]] void fail_with(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// fail_with(exit_refused, ...): a refused input or a failed write.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A command line that cannot be followed: "NAME: " and the message, then
// "Try 'NAME --help'." on a line of its own, exit status 2.
[[noreturn]] void fail_usage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "NAME: warning: ", the formatted message and a line feed on
// standard error in one write; the run goes on.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a std::string, of any length.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
