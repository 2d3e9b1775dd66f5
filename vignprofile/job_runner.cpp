#include "vignprofile/job_runner.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_child(int) {}

struct Running {
    std::size_t job = 0;
    std::size_t command = 0;
};

struct Job {
    unsigned place = 0;
    std::vector<Outcome> outcomes;
    std::size_t left = 0;  // processes of the batch still running
};

}  // namespace

unsigned share_of(unsigned cores, unsigned k, unsigned places) {
    if (places == 0) return cores > 0 ? cores : 1;
    const unsigned long long n = cores;
    const unsigned share = static_cast<unsigned>(n * (k + 1) / places - n * k / places);
    return share > 0 ? share : 1;
}

std::vector<Outcome> run_batch(const std::vector<Command>& batch, unsigned cores) {
    std::vector<Outcome> outcomes;
    if (batch.empty()) return outcomes;
    bool started = false;
    run_jobs(1, 1, cores,
             [&](std::size_t, const std::vector<Outcome>& last, unsigned) -> std::vector<Command> {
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
    std::vector<bool> free_place(parallel, true);
    std::size_t next_job = 0, active = 0;

    // Starts the job's next batch, or ends the job; a batch whose every
    // process failed to start is followed by the next at once.
    auto advance = [&](std::size_t j) {
        for (;;) {
            const unsigned place_cores = share_of(cores, state[j].place, parallel);
            std::vector<Command> batch = next(j, state[j].outcomes, place_cores);
            state[j].outcomes.assign(batch.size(), Outcome{});
            if (batch.empty()) {
                free_place[state[j].place] = true;
                --active;
                if (events.finished) events.finished(j);
                return;
            }
            state[j].left = 0;
            // The programs that take a number of threads share the place's
            // cores; the others run one thread each beside them.
            unsigned threaded = 0;
            for (const Command& c : batch) threaded += !c.threads_option.empty();
            for (std::size_t c = 0, program = 0; c < batch.size(); ++c) {
                const unsigned threads = batch[c].threads_option.empty()
                                             ? 1
                                             : share_of(place_cores, static_cast<unsigned>(program++), threaded);
                std::string error;
                const pid_t pid = start_command(batch[c], threads, error);
                if (pid < 0) {
                    state[j].outcomes[c].not_started = error;
                    continue;
                }
                running[pid] = Running{j, c};
                ++state[j].left;
            }
            if (state[j].left > 0) return;
        }
    };
    auto start_jobs = [&]() {
        while (next_job < jobs && active < parallel) {
            unsigned place = 0;
            while (!free_place[place]) ++place;
            free_place[place] = false;
            const std::size_t j = next_job++;
            state[j].place = place;
            ++active;
            if (events.started) events.started(j);
            advance(j);
        }
    };

    start_jobs();
    while (active > 0 || !running.empty()) {
        int status = 0;
        pid_t pid;
        bool reaped = false;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            reaped = true;
            auto found = running.find(pid);
            if (found == running.end()) continue;  // a child whose start failed
            const Running r = found->second;
            running.erase(found);
            Outcome& o = state[r.job].outcomes[r.command];
            if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
            if (--state[r.job].left == 0) advance(r.job);
        }
        if (reaped) {
            start_jobs();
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
    // Children that failed to start have exited too.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    sigprocmask(SIG_SETMASK, &earlier_mask, nullptr);
    sigaction(SIGCHLD, &earlier_child, nullptr);
}
