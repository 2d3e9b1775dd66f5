// Running jobs side by side, each a series of processes that it starts as
// the ones before end.  The processes of all jobs share the cores, each
// started as soon as a core is free for it.  One thread; the parallelism is
// the processes'.
#pragma once

#include "vignprofile/processes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct Outcome {
    int status = -1;           // the exit status, when the process exited
    int signal = 0;            // the signal that ended it, else 0
    std::string not_started;   // why it could not start, else empty
};

// A process of a job that has ended: its place among all the processes the
// job has started (from 0, in the order it gave them), and how it ended.
struct Ended {
    std::size_t process = 0;
    Outcome outcome;
};

// What a job does next: the processes it starts now, or its end (none of
// its processes then still runs).
struct Step {
    std::vector<Command> start;
    bool over = false;
};

// Called at the job's start (`ended` null), each time one of its processes
// has ended, and, while none of its processes runs or waits for a core and
// it is not over, each time a process of another job has ended (`ended`
// null): so a job may wait for others.
using JobStep = std::function<Step(std::size_t job, const Ended* ended)>;

struct RunnerEvents {
    std::function<void(std::size_t job)> started;
    std::function<void(std::size_t job)> finished;
    std::function<void()> tick;         // now and then (about twice a second) while jobs run
    std::function<void()> interrupted;  // a SIGINT, SIGTERM or SIGHUP arrived, the children are gone
};

// Runs jobs 0 to jobs - 1: the first `aside` at once, beside the others
// and taking no place among them (jobs that wait for the others), the
// rest in order, at most `parallel` of them at once; their processes on
// `cores` cores: a process starts when the cores held by
// those running leave one free, a program that takes a number of threads
// holding as many as it is given and every other process one.  Programs
// that take threads go first, in the order they were given, so that the
// longest work starts earliest and the shorter fills the cores it leaves;
// each is given one thread, or, when fewer of them wait than cores are
// free, an even part of the free cores, though no more than a place's
// share (`cores` / `parallel`) while jobs wait for a place, so that those
// get theirs.  Then the other processes, in the order they were given.
// Ends the process with a message when every job left waits for another.
// On SIGINT, SIGTERM or SIGHUP the children are killed, `interrupted` is
// called, and the process ends by that signal.
void run_jobs(std::size_t jobs, std::size_t aside, unsigned parallel, unsigned cores, const JobStep& step,
              const RunnerEvents& events);
