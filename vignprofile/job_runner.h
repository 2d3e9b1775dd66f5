// Running jobs side by side, each a sequence of batches of processes: the
// job's next batch is decided when every process of its last one has
// ended.  The processes of all jobs share the cores, each started as soon
// as a core is free for it.  One thread; the parallelism is the processes'.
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

// The next batch of job `job`, given the outcomes of its last batch, in
// the order of its commands (empty at the job's start); an empty batch
// ends the job.
using NextBatch = std::function<std::vector<Command>(std::size_t job, const std::vector<Outcome>& last)>;

struct RunnerEvents {
    std::function<void(std::size_t job)> started;
    std::function<void(std::size_t job)> finished;
    std::function<void()> tick;         // now and then (about twice a second) while jobs run
    std::function<void()> interrupted;  // a SIGINT, SIGTERM or SIGHUP arrived, the children are gone
};

// Runs jobs 0 to jobs - 1 in order, at most `parallel` at once, their
// processes on `cores` cores: a process starts when the cores held by
// those running leave one free, a program that takes a number of threads
// holding as many as it is given and every other process one.  Programs
// that take threads go first, in the order of their jobs and batches, so
// that the longest work starts earliest and the shorter fills the cores
// it leaves; each is given one thread, or, when fewer of them wait than
// cores are free, an even part of the free cores, though no more than a
// place's share (`cores` / `parallel`) while jobs wait for a place, so
// that those get theirs.  Then the other
// processes, in the order their batches came.  On SIGINT, SIGTERM or
// SIGHUP the children are killed, `interrupted` is called, and the process
// ends by that signal.
void run_jobs(std::size_t jobs, unsigned parallel, unsigned cores, const NextBatch& next, const RunnerEvents& events);

// Runs the processes of `batch` on `cores` cores, as run_jobs() does, and
// waits for them all; their outcomes, in order.
std::vector<Outcome> run_batch(const std::vector<Command>& batch, unsigned cores);
