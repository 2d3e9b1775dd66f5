// Starting the programs that do the work as processes of their own: in a
// given folder, with their streams in files there, told how many threads
// they may start, and ending with this process should it be killed.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Command {
    std::string program;            // the program's path
    std::vector<std::string> args;  // after argument zero, which is the program's name
    std::string folder;             // where it runs
    std::string output;             // file in `folder` for standard output; empty: /dev/null
    std::string errors;             // file in `folder` for standard error; empty: /dev/null
    // The option by which the program takes the number of threads it may
    // start ("--threads"), given with the number the runner gives it when it
    // is started; empty: a program of one thread.
    std::string threads_option;
    // Work of this program's own, done by a child of it in place of
    // `program` (which is then only its name in messages): the function's
    // result is the child's exit status.  It runs in a copy of this
    // single-threaded process, as any code may after a fork.
    std::function<int()> work;
};

// The number of cores this process may run on (its affinity), at least one.
unsigned usable_cores();

// A process that start_command() started: its id, and the pipe on which
// the child says why it could not become the program, if so.
struct Started {
    pid_t pid = -1;
    int report = -1;
};

// Starts `command`, given `threads` after its threads_option, in a process
// group of its own (a Ctrl-C at the terminal reaches this process alone,
// which then ends its children), with standard input on /dev/null, the
// signal mask and the dispositions this process changed back to their
// defaults, and set to be killed should this process die first.  The
// kernel places it on whichever cores are free: a process held to a few
// cores of a machine that others share waits for them while others idle.
// It returns at once, without waiting for the child to run: on a machine
// whose cores are all busy that wait would hold up the start of every
// other process.  A pid of -1, with `error` saying why, when no process
// could be made.
Started start_command(const Command& command, unsigned threads, std::string& error);

// Once the process has ended and been reaped: why it could not start (the
// folder, a stream's file, or the program itself), or "" when it did.
// Closes the pipe.
std::string start_failure(const Started& started, const Command& command);

// `text` quoted for a POSIX shell: as it is when it holds only characters
// that need no quoting, else in single quotes.
std::string shell_quoted(const std::string& text);

// The line of a shell script that runs `command` from its folder, with
// its streams sent where start_command() sends them.
std::string shell_line(const Command& command);

// The path of the program `name`: beside this program's own executable
// when it is there (so that a build or an installation runs its own
// programs), else the first on PATH; empty when neither has it.
std::string find_program(const std::string& name);
