#include "blurmap/pipeline.h"

#include "blurmap/fail.h"
#include "blurmap/number_text.h"
#include "blurmap/parallel.h"

#include <atomic>

// One queue of tasks, handed out in this order to helper threads and, when
// it would otherwise wait, to the calling thread:
//   1. the three labelled rows, so that Fnumbers.dat can go out at once;
//   2. the other rows, from the top;
//   3. the matrix texts in pieces of 25 rows, file by file, each piece
//      once its rows are evaluated;
//   4. the label counts and the best cell.
// The calling thread writes the files in their order, each matrix file in
// one writev once its pieces are formed. Writing costs the kernel about as
// much as forming the text, and emptying a file of the run before waits
// for its blocks: all of that overlaps the evaluation and the forming.
//
// Two texts take turns, so that the pieces of a file wait for the file two
// before it to be written: each fresh page of memory costs the kernel some
// microseconds, and only the pages of two texts are ever touched. Each
// piece has room for its rows at their widest.
//
// No task waits for one handed out after it, except that the pieces of a
// file wait for the calling thread to write the file two before; and the
// calling thread, waiting for a task, runs only tasks up to that one,
// whose waits are all met by then. So the queue cannot lock up, and it
// finishes on the calling thread alone when no helper can be started.

namespace {

constexpr int Nmatrix = 5;
constexpr int piece_rows = 25;
constexpr int pieces_per_file = Ngrid / piece_rows;
constexpr int Npiece = Nmatrix * pieces_per_file;
constexpr size_t piece_size = piece_rows * (Ngrid * field_max + 1) + field_slack;

constexpr int first_piece_task = Ngrid;
constexpr int labels_task = first_piece_task + Npiece;
constexpr int best_task = labels_task + 1;
constexpr int Ntask = best_task + 1;

// 8 MB of address space, of which a usual run touches 1.4 MB.
char text[2][pieces_per_file][piece_size];

struct Pipeline {
    Grid grid;
    LensList* list;
    int row_of_task[Ngrid];
    std::atomic<int> next;           // the next task that nobody has claimed
    std::atomic<bool> done[Ntask];
    std::atomic<bool> row_done[Ngrid];
    std::atomic<int> files_written;  // matrix files written so far
    size_t size[Npiece];
    BestCell best;
};

// Rows and pieces take some microseconds to some tens of microseconds,
// less than a thread takes to fall asleep and be woken on a virtual
// machine: so look a thousand times (some tens of microseconds) before
// sleeping.
void await(const std::atomic<bool>& flag) {
    for (int look = 0; look < 1000 && !flag.load(); ++look) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();  // spare the core's other thread while looking
#endif
    }
    while (!flag.load()) flag.wait(false);
}

void await_rows(const Pipeline& pipeline, int row0, int row1) {
    for (int i = row0; i < row1; ++i) await(pipeline.row_done[i]);
}

void run_task(Pipeline& pipeline, int task, int slot) {
    if (task < first_piece_task) {
        int i = pipeline.row_of_task[task];
        evaluate_row(pipeline.grid, i, slot);
        pipeline.row_done[i] = true;
        pipeline.row_done[i].notify_all();
    } else if (task < labels_task) {
        int piece = task - first_piece_task;
        int m = piece / pieces_per_file, q = piece % pieces_per_file;
        await_rows(pipeline, q * piece_rows, (q + 1) * piece_rows);
        // The text this file shares was last used by the file two before.
        for (int seen = pipeline.files_written.load(); seen < m - 1;
             seen = pipeline.files_written.load()) {
            pipeline.files_written.wait(seen);
        }
        pipeline.size[piece] = format_matrix_rows(static_cast<Matrix>(m), *pipeline.grid.maps,
                                                  q * piece_rows, (q + 1) * piece_rows,
                                                  text[m % 2][q]);
    } else {
        await_rows(pipeline, 0, Ngrid);
        if (task == labels_task) {
            count_labels(*pipeline.grid.maps, *pipeline.list);
        } else {
            pipeline.best = find_best_cell(*pipeline.grid.maps);
        }
    }
    pipeline.done[task] = true;
    pipeline.done[task].notify_all();
}

void run_helper(void* context, int slot) {
    auto& pipeline = *static_cast<Pipeline*>(context);
    for (int task = pipeline.next++; task < Ntask; task = pipeline.next++) {
        run_task(pipeline, task, slot);
    }
}

// Waits for `task` to be done, meanwhile running on this thread the tasks
// up to it that nobody has claimed.
void need(Pipeline& pipeline, int task) {
    for (int unclaimed = pipeline.next.load(); unclaimed <= task;
         unclaimed = pipeline.next.load()) {
        if (pipeline.next.compare_exchange_weak(unclaimed, unclaimed + 1)) {
            run_task(pipeline, unclaimed, 0);
        }
    }
    await(pipeline.done[task]);
}

void write_files(void* context) {
    auto& pipeline = *static_cast<Pipeline*>(context);
    const Maps& maps = *pipeline.grid.maps;
    // Each file is created (emptied) before its text is awaited: emptying a
    // file of an earlier run waits on the disk, and the text is being
    // formed meanwhile.  The files still come and go one at a time, in
    // their order.
    std::FILE* out = create_or_fail("Fnumbers.dat");
    for (int t = 0; t < 3; ++t) need(pipeline, t);
    write_fnumbers(out, "Fnumbers.dat", maps);
    close_or_fail(out, "Fnumbers.dat");

    for (int m = 0; m < Nmatrix; ++m) {
        const int fd = create_matrix_file(static_cast<Matrix>(m));
        iovec parts[pieces_per_file];
        for (int q = 0; q < pieces_per_file; ++q) {
            int piece = m * pieces_per_file + q;
            need(pipeline, first_piece_task + piece);
            parts[q] = {text[m % 2][q], pipeline.size[piece]};
        }
        write_matrix_file(static_cast<Matrix>(m), fd, parts, pieces_per_file);
        pipeline.files_written = m + 1;
        pipeline.files_written.notify_all();
    }

    out = create_or_fail("labels.dat");
    need(pipeline, labels_task);
    write_labels(out, "labels.dat", *pipeline.list);
    close_or_fail(out, "labels.dat");
    need(pipeline, best_task);
}

// Starting a thread and waking it on another core costs about 0.1 ms on a
// virtual machine: a helper pays when it has some 0.5 ms of work. Forming
// the texts takes about 2 ms in all.
int helpers_worth(const LensList& list) {
    double work = Ngrid * grid_row_cost(list) + 2e-3;
    int helpers = static_cast<int>(work / 0.5e-3);
    int most = thread_count() - 1;
    return helpers < most ? helpers : most;
}

}  // namespace

BestCell evaluate_and_write(double DOF_min, LensList& list, Maps& maps) {
    static Pipeline pipeline;
    start_grid(pipeline.grid, DOF_min, list, maps);
    pipeline.list = &list;
    int t = 0;
    for (int i : label_rows) pipeline.row_of_task[t++] = i;
    for (int i = 0; i < Ngrid; ++i) {
        if (i != label_rows[0] && i != label_rows[1] && i != label_rows[2]) {
            pipeline.row_of_task[t++] = i;
        }
    }
    pipeline.next = 0;
    pipeline.files_written = 0;
    for (std::atomic<bool>& done : pipeline.done) done = false;
    for (std::atomic<bool>& done : pipeline.row_done) done = false;
    run_beside(helpers_worth(list), run_helper, write_files, &pipeline);
    return pipeline.best;
}
