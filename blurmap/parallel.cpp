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
};

void* run_helper(void* arg) {
    auto* helper = static_cast<Helper*>(arg);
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
    int count = 0;
    for (int slot = 1; slot <= helpers; ++slot) {
        started[count] = {helper, context, slot};
        if (pthread_create(&ids[count], nullptr, run_helper, &started[count]) != 0) break;
        ++count;
    }
    own(context);
    for (int t = 0; t < count; ++t) pthread_join(ids[t], nullptr);
}

void run_tasks(int count, void (*work)(void*, int, int), void* context) {
    Tasks tasks{count, work, context, {0}};
    int threads = thread_count();
    if (threads > count) threads = count;
    run_beside(threads - 1, run_share, run_own_share, &tasks);
}
