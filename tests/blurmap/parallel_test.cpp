/*
 * Checks both ways of sharing work among threads. Tasks given to run_tasks note their runs, slot
 * and thread in a Record, which the test reads after the call has returned. For run_beside,
 * counters raised by the helpers and by the caller's own share are compared instead.
 */
#include "blurmap/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

// Indexed by task number, with room for the largest count tried, 1000. Only the run counts are
// atomic: a task run by two threads at once must still count as 2.
struct Record {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(1000);
    std::vector<int> slot_of = std::vector<int>(1000);
    std::vector<std::thread::id> thread_of = std::vector<std::thread::id>(1000);
};

void record(void* context, int task, int slot) {
    auto& r = *static_cast<Record*>(context);
    auto t = static_cast<size_t>(task);
    ++r.runs[t];
    r.slot_of[t] = slot;
    r.thread_of[t] = std::this_thread::get_id();
}

// A slot belongs to one thread for the whole call, and no two threads share
// one: each thread's scratch storage is its own.
TEST(RunTasks, RunsEveryTaskOnceWithASlotPerThread) {
    for (int threads : {1, 2, max_threads}) {
        SCOPED_TRACE(threads);
        limit_threads(threads);
        for (int count : {0, 1, 7, 1000}) {
            Record r;
            run_tasks(count, record, &r);
            std::map<int, std::thread::id> thread_of_slot;
            std::set<std::thread::id> threads_seen;
            for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
                EXPECT_EQ(r.runs[t], 1) << "task " << t;
                EXPECT_GE(r.slot_of[t], 0);
                EXPECT_LT(r.slot_of[t], thread_count());
                // emplace keeps an existing entry, so the first task on a slot fixes the thread
                // that later ones must match. If one thread held slots 0 and 1, the map would have
                // two entries and the set one.
                auto [at, added] = thread_of_slot.emplace(r.slot_of[t], r.thread_of[t]);
                EXPECT_EQ(at->second, r.thread_of[t]) << "slot " << r.slot_of[t];
                if (added) threads_seen.insert(r.thread_of[t]);
            }
            EXPECT_EQ(threads_seen.size(), thread_of_slot.size()) << "two slots on one thread";
        }
    }
    limit_threads(max_threads);
    EXPECT_LE(thread_count(), max_threads);
}

TEST(RunBeside, RunsTheOwnShareAndEveryHelper) {
    struct Context {
        std::atomic<int> helped{0};
        std::atomic<int> own{0};
        std::atomic<int> slot_sum{0};
    } c;
    run_beside(
        3, [](void* p, int slot) {
            auto& context = *static_cast<Context*>(p);
            ++context.helped;
            context.slot_sum += slot;
        },
        [](void* p) { ++static_cast<Context*>(p)->own; }, &c);
    EXPECT_EQ(c.own, 1);
    EXPECT_EQ(c.helped, 3);
    // Slots numbered 0 to 2 would sum to 3, not 6.
    EXPECT_EQ(c.slot_sum, 1 + 2 + 3);
}

}  // namespace
