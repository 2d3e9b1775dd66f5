// Running jobs side by side, each a sequence of batches of processes: the
// processes of a batch run at once, and the job's next batch is decided
// when its last one has ended.  One thread; the parallelism is the
// processes'.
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

// Runs jobs 0 to jobs - 1 in order, at most `parallel` at once.  The cores
// are shared out in slices, one to each of the `parallel` places, so that
// the processes of all jobs together run on as many cores as there are
// (a batch of several processes shares its place's slice); a program that
// starts a thread per core it may use then starts no more than its share.
// On SIGINT, SIGTERM or SIGHUP the children are killed, `interrupted` is
// called, and the process ends by that signal.
void run_jobs(std::size_t jobs, unsigned parallel, const std::vector<int>& cores, const NextBatch& next,
              const RunnerEvents& events);

// The share of `cores` of place `k` of `places`: a slice of its own when
// there are enough cores, else one core that places share in turn.
std::vector<int> slice_of(const std::vector<int>& cores, unsigned k, unsigned places);
