#include "blurmap/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace {

std::atomic<int> thread_limit{max_threads};

struct Helper {
    void (*run)(void*, int);
    void* context;
    int slot;
    const cpu_set_t* cores;  // the cores the process may run on, or null
};

void* run_helper(void* arg) {
    auto* helper = static_cast<Helper*>(arg);
    // Started away from the calling thread's core; from here on the
    // scheduler may move it anywhere the process may run.
    if (helper->cores != nullptr) {
        pthread_setaffinity_np(pthread_self(), sizeof *helper->cores, helper->cores);
    }
    helper->run(helper->context, helper->slot);
    return nullptr;
}

struct Tasks {
    int count;
    void (*work)(void*, int, int);
    void* context;
    std::atomic<int> next;
};

void run_share(void* context, int slot) {
    auto& tasks = *static_cast<Tasks*>(context);
    for (int task = tasks.next++; task < tasks.count; task = tasks.next++) {
        tasks.work(tasks.context, task, slot);
    }
}

void run_own_share(void* context) {
    run_share(context, 0);
}

}  // namespace

int thread_count() {
    cpu_set_t cores;
    int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    int limit = thread_limit.load();
    if (count > limit) count = limit;
    return count < 1 ? 1 : count;
}

void limit_threads(int count) {
    thread_limit = count < 1 ? 1 : count > max_threads ? max_threads : count;
}

void run_beside(int helpers, void (*helper)(void*, int), void (*own)(void*), void* context) {
    if (helpers > max_threads - 1) helpers = max_threads - 1;
    pthread_t ids[max_threads];
    Helper started[max_threads];
    // A new thread is queued on the core of the thread that starts it, and
    // waits there until that thread sleeps or the scheduler next balances
    // its cores: some milliseconds on a virtual machine, all of a small
    // run.  So each helper starts on one of the other cores, which is woken
    // for it at once.
    cpu_set_t cores, others;
    pthread_attr_t attr;
    bool placed = false;
    const bool attr_made = helpers > 0 && pthread_attr_init(&attr) == 0;
    if (attr_made) {
        const int here = sched_getcpu();
        if (sched_getaffinity(0, sizeof cores, &cores) == 0 && here >= 0 && here < CPU_SETSIZE &&
            CPU_ISSET(here, &cores) && CPU_COUNT(&cores) > 1) {
            others = cores;
            CPU_CLR(here, &others);
            placed = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
        }
    }
    int count = 0;
    for (int slot = 1; slot <= helpers; ++slot) {
        started[count] = {helper, context, slot, placed ? &cores : nullptr};
        if (pthread_create(&ids[count], placed ? &attr : nullptr, run_helper, &started[count]) != 0) break;
        ++count;
    }
    if (attr_made) pthread_attr_destroy(&attr);
    own(context);
    for (int t = 0; t < count; ++t) pthread_join(ids[t], nullptr);
}

void run_tasks(int count, void (*work)(void*, int, int), void* context) {
    Tasks tasks{count, work, context, {0}};
    int threads = thread_count();
    if (threads > count) threads = count;
    run_beside(threads - 1, run_share, run_own_share, &tasks);
}
