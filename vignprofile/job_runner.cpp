#include "vignprofile/job_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <deque>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_child(int) {}

// A process of a job's batch: its command's place in the batch.
struct Task {
    std::size_t job = 0;
    std::size_t command = 0;
};

struct Running {
    Task task;
    unsigned cores = 1;  // the cores it holds
    Started started;
};

struct Job {
    std::vector<Command> batch;
    std::vector<Outcome> outcomes;
    std::size_t left = 0;  // processes of the batch not yet ended
};

}  // namespace

std::vector<Outcome> run_batch(const std::vector<Command>& batch, unsigned cores) {
    std::vector<Outcome> outcomes;
    if (batch.empty()) return outcomes;
    bool started = false;
    run_jobs(1, 1, cores,
             [&](std::size_t, const std::vector<Outcome>& last) -> std::vector<Command> {
                 if (started) {
                     outcomes = last;
                     return {};
                 }
                 started = true;
                 return batch;
             },
             RunnerEvents{});
    return outcomes;
}

void run_jobs(std::size_t jobs, unsigned parallel, unsigned cores, const NextBatch& next, const RunnerEvents& events) {
    if (parallel == 0) parallel = 1;
    if (cores == 0) cores = 1;
    // The children's ends and the signals that stop the run are taken in
    // turn by sigtimedwait(), never by a handler in the middle of a step.
    // A handler for SIGCHLD, though it does nothing, keeps the signal from
    // being discarded as ignored.
    struct sigaction child_action {};
    child_action.sa_handler = note_child;
    sigemptyset(&child_action.sa_mask);
    child_action.sa_flags = SA_NOCLDSTOP;
    struct sigaction earlier_child {};
    sigaction(SIGCHLD, &child_action, &earlier_child);
    sigset_t waited, earlier_mask;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (int sig : stop_signals) sigaddset(&waited, sig);
    sigprocmask(SIG_BLOCK, &waited, &earlier_mask);

    std::map<pid_t, Running> running;
    std::vector<Job> state(jobs);
    std::deque<Task> threaded, plain;  // waiting for cores
    std::vector<std::size_t> ended;    // jobs whose batch has ended, to be given their next
    std::size_t next_job = 0, active = 0;
    unsigned busy = 0;                 // cores held by the running processes

    // The job's next batch, its processes put in line; or the job's end.
    auto advance = [&](std::size_t j) {
        Job& job = state[j];
        job.batch = next(j, job.outcomes);
        job.outcomes.assign(job.batch.size(), Outcome{});
        job.left = job.batch.size();
        if (job.batch.empty()) {
            --active;
            if (events.finished) events.finished(j);
            return;
        }
        for (std::size_t c = 0; c < job.batch.size(); ++c)
            (job.batch[c].threads_option.empty() ? plain : threaded).push_back(Task{j, c});
    };
    auto start = [&](const Task& t, unsigned threads) {
        Job& job = state[t.job];
        std::string error;
        const Started s = start_command(job.batch[t.command], threads, error);
        if (s.pid < 0) {
            job.outcomes[t.command].not_started = error;
            if (--job.left == 0) ended.push_back(t.job);
            return;
        }
        running[s.pid] = Running{t, threads, s};
        busy += threads;
    };
    // Until nothing more can start: batches that ended are followed by
    // their jobs' next, jobs are begun while places are free, and waiting
    // processes are started while cores are.
    auto settle = [&]() {
        for (;;) {
            while (!ended.empty()) {
                const std::size_t j = ended.back();
                ended.pop_back();
                advance(j);
            }
            while (next_job < jobs && active < parallel) {
                const std::size_t j = next_job++;
                ++active;
                if (events.started) events.started(j);
                advance(j);
            }
            // While jobs wait for a place, a program takes no more than a
            // place's share of the cores: the jobs to come get theirs.
            const unsigned share = next_job < jobs ? (cores + parallel - 1) / parallel : cores;
            while (busy < cores && !threaded.empty()) {
                const unsigned free = cores - busy;
                const unsigned waiting = static_cast<unsigned>(threaded.size() < free ? threaded.size() : free);
                const Task t = threaded.front();
                threaded.pop_front();
                start(t, std::min(free / waiting, share));
            }
            while (busy < cores && !plain.empty()) {
                const Task t = plain.front();
                plain.pop_front();
                start(t, 1);
            }
            if (ended.empty()) return;
        }
    };

    settle();
    while (active > 0 || !running.empty()) {
        int status = 0;
        pid_t pid;
        bool reaped = false;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            auto found = running.find(pid);
            if (found == running.end()) continue;
            reaped = true;
            const Running r = found->second;
            running.erase(found);
            busy -= r.cores;
            Job& job = state[r.task.job];
            Outcome& o = job.outcomes[r.task.command];
            o.not_started = start_failure(r.started, job.batch[r.task.command]);
            if (o.not_started.empty() && WIFEXITED(status)) o.status = WEXITSTATUS(status);
            if (o.not_started.empty() && WIFSIGNALED(status)) o.signal = WTERMSIG(status);
            if (--job.left == 0) ended.push_back(r.task.job);
        }
        if (reaped) {
            settle();
            continue;
        }
        if (active == 0 && running.empty()) break;
        const timespec half_second{0, 500000000};
        const int sig = sigtimedwait(&waited, nullptr, &half_second);
        if (sig < 0 && errno == EAGAIN && events.tick) events.tick();
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            for (const auto& [child, r] : running) ::kill(-child, SIGKILL);
            for (const auto& [child, r] : running) ::waitpid(child, &status, 0);
            running.clear();
            if (events.interrupted) events.interrupted();
            std::signal(sig, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            std::raise(sig);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            ::_exit(128 + sig);  // not reached: the signal ends the process
        }
    }
    sigprocmask(SIG_SETMASK, &earlier_mask, nullptr);
    sigaction(SIGCHLD, &earlier_child, nullptr);
}
