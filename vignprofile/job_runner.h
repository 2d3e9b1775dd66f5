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
// the order of its commands (empty at the job's start), and the number of
// cores that are the job's share; an empty batch ends the job.
using NextBatch =
    std::function<std::vector<Command>(std::size_t job, const std::vector<Outcome>& last, unsigned cores)>;

struct RunnerEvents {
    std::function<void(std::size_t job)> started;
    std::function<void(std::size_t job)> finished;
    std::function<void()> tick;         // now and then (about twice a second) while jobs run
    std::function<void()> interrupted;  // a SIGINT, SIGTERM or SIGHUP arrived, the children are gone
};

// Runs jobs 0 to jobs - 1 in order, at most `parallel` at once.  The
// `cores` are shared out, a share to each of the `parallel` places, and
// the programs of a batch that take a number of threads share their
// place's share (work of this program's own takes none): so the threads
// of all jobs together stay at the number of cores, as long as a job
// starts no more programs at once than its share.  On SIGINT, SIGTERM or
// SIGHUP the children are killed, `interrupted` is called, and the process
// ends by that signal.
void run_jobs(std::size_t jobs, unsigned parallel, unsigned cores, const NextBatch& next, const RunnerEvents& events);

// Runs the processes of `batch` at once, sharing `cores`, and waits for
// them all; their outcomes, in order.
std::vector<Outcome> run_batch(const std::vector<Command>& batch, unsigned cores);

// Share `k` of `cores` shared out to `places` as evenly as they go, at
// least one.
unsigned share_of(unsigned cores, unsigned k, unsigned places);
