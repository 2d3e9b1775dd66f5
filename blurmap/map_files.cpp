#include "blurmap/map_files.h"

#include "blurmap/fail.h"


namespace {

// One labelled run: the label sits at the run's mean column, but no nearer
// than 25 columns to either edge of the plot, so that it stays readable.
struct Run {
    int32_t lens;
    int32_t count;
    int32_t col_sum;
    double apert_sum;
    double dist_sum;
};

void open_run(Run& run, const Maps& maps, int row, int j) {
    run.lens = maps.id_map[row][j];
    run.count = 1;
    run.col_sum = j;
    run.apert_sum = static_cast<double>(maps.apert_map[row][j]);
    run.dist_sum = static_cast<double>(maps.dist_map[row][j]);
}

void write_run(std::FILE* out, const char* name, const Run& run, int row) {
    double position = static_cast<double>(run.col_sum) / run.count;
    if (position < 25) position = 25;
    if (position > 275) position = 275;
    put(out, name, "%7.1f %d \"f%.1f (%.1fm)\"\n", position, row, run.apert_sum / run.count,
        run.dist_sum / run.count);
}

}  // namespace

void write_fnumbers(std::FILE* out, const char* name, const Maps& maps) {
    for (int row : label_rows) {
        Run run;
        open_run(run, maps, row, 0);
        // Column 299 joins like any other, and the run still open at the
        // end of the row is written too, so every column gets its label.
        for (int j = 1; j < Ngrid; ++j) {
            if (maps.id_map[row][j] != run.lens) {
                write_run(out, name, run, row);
                open_run(run, maps, row, j);
            } else {
                ++run.count;
                run.col_sum += j;
                run.apert_sum += static_cast<double>(maps.apert_map[row][j]);
                run.dist_sum += static_cast<double>(maps.dist_map[row][j]);
            }
        }
        write_run(out, name, run, row);
    }
}

void count_labels(const Maps& maps, LensList& list) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            if (maps.bokeh_map[i][j] > 0) {
                Lens& lens = list.lenses[maps.id_map[i][j]];
                lens.label_col_sum += static_cast<float>(j);
                lens.label_row_sum += static_cast<float>(i);
                ++lens.label_cells;
            }
        }
    }
}

void write_labels(std::FILE* out, const char* name, const LensList& list) {
    for (int k = 0; k < list.lens_count; ++k) {
        const Lens& lens = list.lenses[k];
        if (lens.label_cells > 0) {
            put(out, name, "%7.1f %7.1f %s\n",
                static_cast<double>(lens.label_col_sum) / lens.label_cells,
                static_cast<double>(lens.label_row_sum) / lens.label_cells, lens.name);
        }
    }
}

void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list) {
    if (best.best_row < 0) {
        put(out, name,
            "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n");
        return;
    }
    int i = best.best_row, j = best.best_col;
    const Lens& lens = list.lenses[maps.id_map[i][j]];
    put(out, name,
        "\n  The best bokeh advantage =%7.3f for the lens %s (f=%3.0f) at L=%6.3f, S=%6.1f\n\n",
        static_cast<double>(maps.advantage_map[i][j]), lens.name, lens.focal * 1000,
        L_of_row(i), S_of_col(j));
}
