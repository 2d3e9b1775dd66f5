#include "shadecurve/parallel_fits.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace {

constexpr int max_threads = 4;  // one for each channel

// Normal-matrix steps (points times lower-triangle elements) of one fit
// below which a fit is quicker on the calling thread than a thread start,
// some tenths of a millisecond on a virtual machine.
constexpr long long worth_a_thread = 200000;

void run_job(FitJob& job) {
    job.failure = lfit_or_message(job.xdat, job.ydat, job.sigdat, job.ndat, job.coef, job.fitflag,
                                  job.ncoef, job.covar, job.ldcovar, job.chisq, funcs);
}

// The jobs, handed out in order to whichever thread asks next: a thread
// that starts late (a virtual core can be kept waiting some milliseconds)
// leaves its job to one that has finished.
struct Queue {
    FitJob* jobs;
    int count;
    std::atomic<int> next;
    const cpu_set_t* cores;  // the process's cores, to be taken back; or null
};

void run_queue(Queue& queue) {
    for (int k = queue.next++; k < queue.count; k = queue.next++) run_job(queue.jobs[k]);
}

void* run_helper(void* arg) {
    auto& queue = *static_cast<Queue*>(arg);
    // Started away from the calling thread's core (see run_fits); from here
    // on the scheduler may move it anywhere the process may run.
    if (queue.cores != nullptr) {
        pthread_setaffinity_np(pthread_self(), sizeof *queue.cores, queue.cores);
    }
    run_queue(queue);
    return nullptr;
}

long long steps(const FitJob& job) {
    long long nfit = 0;
    for (int l = 0; l < job.ncoef && l < Nwork_max; ++l) nfit += job.fitflag[l] != 0;
    return static_cast<long long>(job.ndat) * (nfit * (nfit + 1) / 2);
}

}  // namespace

void run_fits(FitJob* jobs, int count) {
    if (count <= 0) return;
    cpu_set_t cores;
    int threads = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    if (threads > count) threads = count;
    if (threads > max_threads) threads = max_threads;
    if (threads > 1 && steps(jobs[0]) < worth_a_thread) threads = 1;

    // A new thread is queued on the core of the thread that starts it and
    // waits there until the scheduler next balances its cores, some
    // milliseconds on a virtual machine, as long as a whole fit: so each
    // starts on one of the other cores, which is woken for it at once.
    pthread_attr_t attr;
    bool placed = false;
    const bool attr_made = threads > 1 && pthread_attr_init(&attr) == 0;
    if (attr_made) {
        cpu_set_t others = cores;
        const int here = sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &others)) {
            CPU_CLR(here, &others);
            placed = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
        }
    }
    Queue queue{jobs, count, {0}, placed ? &cores : nullptr};
    pthread_t ids[max_threads];
    int started = 0;
    for (int t = 1; t < threads; ++t) {
        if (pthread_create(&ids[started], placed ? &attr : nullptr, run_helper, &queue) == 0) {
            ++started;
        }
    }
    if (attr_made) pthread_attr_destroy(&attr);
    run_queue(queue);
    for (int t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
}
