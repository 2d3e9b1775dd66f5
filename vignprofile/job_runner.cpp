#include "vignprofile/job_runner.h"

#include "common/report.h"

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

// A process of a job: its place among those the job has started.
struct Task {
    std::size_t job = 0;
    std::size_t process = 0;
};

struct Running {
    Task task;
    unsigned cores = 1;  // the cores it holds
    Started started;
};

struct Job {
    std::vector<Command> commands;  // every process the job has started, by its place
    std::size_t live = 0;           // its processes running or waiting for a core
    bool active = false;            // begun and not over
};

// A call of a job's step to be made: at its start or on waking (no
// process), or for a process of it that has ended.
struct Call {
    std::size_t job = 0;
    bool has_ended = false;
    Ended ended;
};

}  // namespace

void run_jobs(std::size_t jobs, std::size_t aside, unsigned parallel, unsigned cores, const JobStep& step,
              const RunnerEvents& events) {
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
    std::deque<Task> threaded, plain;      // waiting for cores
    std::deque<Call> calls;                // steps to be taken
    std::size_t next_job = 0, active = 0;  // active: of the jobs that take a place
    std::size_t over = 0;                  // jobs over
    unsigned busy = 0;                     // cores held by the running processes

    auto take = [&](const Call& call) {
        Job& job = state[call.job];
        if (!job.active) return;
        Step next = step(call.job, call.has_ended ? &call.ended : nullptr);
        for (Command& c : next.start) {
            const Task t{call.job, job.commands.size()};
            (c.threads_option.empty() ? plain : threaded).push_back(t);
            job.commands.push_back(std::move(c));
            ++job.live;
        }
        if (next.over) {
            job.active = false;
            ++over;
            if (call.job >= aside) --active;
            if (events.finished) events.finished(call.job);
        }
    };
    auto start = [&](const Task& t, unsigned threads) {
        Job& job = state[t.job];
        std::string error;
        const Started s = start_command(job.commands[t.process], threads, error);
        if (s.pid < 0) {
            --job.live;
            Call call{t.job, true, Ended{t.process, Outcome{}}};
            call.ended.outcome.not_started = error;
            calls.push_back(call);
            return;
        }
        running[s.pid] = Running{t, threads, s};
        busy += threads;
    };
    // The jobs that wait for others are asked again.
    auto wake = [&]() {
        for (std::size_t j = 0; j < next_job; ++j)
            if (state[j].active && state[j].live == 0) calls.push_back(Call{j, false, {}});
    };
    // Until nothing more can start: the steps due are taken, jobs are begun
    // while places are free, and waiting processes are started while cores
    // are.
    auto settle = [&]() {
        for (;;) {
            while (!calls.empty()) {
                const Call call = calls.front();
                calls.pop_front();
                take(call);
            }
            while (next_job < jobs && (next_job < aside || active < parallel)) {
                const std::size_t j = next_job++;
                state[j].active = true;
                if (j >= aside) ++active;
                if (events.started) events.started(j);
                take(Call{j, false, {}});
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
            if (calls.empty()) return;
        }
    };

    settle();
    while (over < jobs || !running.empty()) {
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
            --job.live;
            Call call{r.task.job, true, Ended{r.task.process, Outcome{}}};
            Outcome& o = call.ended.outcome;
            o.not_started = start_failure(r.started, job.commands[r.task.process]);
            if (o.not_started.empty() && WIFEXITED(status)) o.status = WEXITSTATUS(status);
            if (o.not_started.empty() && WIFSIGNALED(status)) o.signal = WTERMSIG(status);
            calls.push_back(call);
        }
        if (reaped) {
            settle();
            wake();
            settle();
            continue;
        }
        if (running.empty() && over < jobs) {
            // Nothing runs: the jobs left wait for each other, or for the
            // ends of those just over.
            wake();
            settle();
            if (running.empty() && over < jobs) fail("jobs that wait for each other, and nothing running");
            continue;
        }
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
