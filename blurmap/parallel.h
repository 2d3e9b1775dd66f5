// Work shared out over the processor cores that the process may run on.
// Every task writes only its own part of the results, so what a run
// computes does not depend on how many threads take part.
#pragma once

// Most threads a run uses: the grid has 300 rows, and the cores of a
// shared machine are seldom all free.
constexpr int max_threads = 8;

// Threads that run_tasks uses: the cores the process may run on, at most
// max_threads and at most the limit set by limit_threads.
int thread_count();

// Sets the most threads that a run may use (1 to max_threads).
void limit_threads(int count);

// Calls work(context, task, slot) once for every task from 0 to count - 1
// and returns when all calls have returned. Tasks are handed out in
// increasing order to up to thread_count() threads, the calling one among
// them. `slot` (0 to thread_count() - 1) is the same for all calls on one
// thread and differs between threads, so that each may use scratch storage
// of its own. A thread that cannot be started leaves its share to the others.
void run_tasks(int count, void (*work)(void* context, int task, int slot), void* context);

// Runs helper(context, slot) on up to `helpers` further threads (slots 1
// to `helpers`, at most max_threads - 1) while the calling thread runs
// own(context), and returns when all have returned. A helper that cannot
// be started is left out, so `own` must be able to finish the work alone.
void run_beside(int helpers, void (*helper)(void* context, int slot), void (*own)(void* context),
                void* context);
