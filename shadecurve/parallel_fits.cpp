#include "parallel_fits.h"

#include <pthread.h>
#include <sched.h>

namespace {

constexpr int max_jobs = 4;

// Normal-matrix steps (points times lower-triangle elements) of one fit
// below which a fit is quicker on the calling thread than a thread start,
// some tenths of a millisecond on a virtual machine.
constexpr long long worth_a_thread = 200000;

void run_job(FitJob& job) {
    job.failure = lfit_or_message(job.xdat, job.ydat, job.sigdat, job.ndat, job.coef, job.fitflag,
                                  job.ncoef, job.covar, job.ldcovar, job.chisq, funcs);
}

struct Share {
    FitJob* jobs;
    int count;
    int first;   // this thread's jobs: first, first + stride, ...
    int stride;
    const cpu_set_t* cores;  // the process's cores, to be taken back; or null
};

void* run_share(void* arg) {
    const auto* share = static_cast<const Share*>(arg);
    // Started away from the calling thread's core (see run_fits); from here
    // on the scheduler may move it anywhere the process may run.
    if (share->cores != nullptr) {
        pthread_setaffinity_np(pthread_self(), sizeof *share->cores, share->cores);
    }
    for (int k = share->first; k < share->count; k += share->stride) run_job(share->jobs[k]);
    return nullptr;
}

long long steps(const FitJob& job) {
    long long nfit = 0;
    for (int l = 0; l < job.ncoef && l < Nwork_max; ++l) nfit += job.fitflag[l] != 0;
    return static_cast<long long>(job.ndat) * (nfit * (nfit + 1) / 2);
}

}  // namespace

void run_fits(FitJob* jobs, int count) {
    if (count > max_jobs) count = max_jobs;
    cpu_set_t cores;
    int threads = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    if (threads > count) threads = count;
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
    Share shares[max_jobs];
    pthread_t ids[max_jobs];
    bool started[max_jobs] = {};
    for (int t = 1; t < threads; ++t) {
        shares[t] = {jobs, count, t, threads, placed ? &cores : nullptr};
        started[t] = pthread_create(&ids[t], placed ? &attr : nullptr, run_share, &shares[t]) == 0;
    }
    if (attr_made) pthread_attr_destroy(&attr);
    for (int k = 0; k < count; k += threads) run_job(jobs[k]);
    for (int t = 1; t < threads; ++t) {
        if (started[t]) {
            pthread_join(ids[t], nullptr);
        } else {
            for (int k = t; k < count; k += threads) run_job(jobs[k]);
        }
    }
}
