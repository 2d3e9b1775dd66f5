#include "blurmap/map_files.h"

#include "blurmap/fail.h"

#include <cerrno>
#include <cstring>

namespace {

// A matrix file: row i of the grid on line i, each cell in `pattern`'s
// field width, nothing else between the fields.
void write_matrix(std::FILE* out, const char* name, const float (&map)[Ngrid][Ngrid],
                  const char* pattern) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            put(out, name, pattern, static_cast<double>(map[i][j]));
        }
        put(out, name, "\n");
    }
}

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

std::FILE* create(const char* name) {
    std::FILE* out = std::fopen(name, "w");
    if (out == nullptr) fail("cannot write %s: %s", name, std::strerror(errno));
    return out;
}

}  // namespace

void write_id(std::FILE* out, const char* name, const Maps& maps) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            put(out, name, "%4d", maps.bokeh_map[i][j] < 0 ? -1 : maps.id_map[i][j]);
        }
        put(out, name, "\n");
    }
}

void write_bokeh(std::FILE* out, const char* name, const Maps& maps) {
    write_matrix(out, name, maps.bokeh_map, "%9.3f");
}

void write_apert(std::FILE* out, const char* name, const Maps& maps) {
    write_matrix(out, name, maps.apert_map, "%5.1f");
}

void write_dist(std::FILE* out, const char* name, const Maps& maps) {
    write_matrix(out, name, maps.dist_map, "%7.2f");
}

BestCell write_best(std::FILE* out, const char* name, const Maps& maps) {
    BestCell best = {-1, -1, -1};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            double advantage = static_cast<double>(maps.advantage_map[i][j]);
            put(out, name, "%7.3f", advantage);
            if (advantage > best.best_advantage) best = {advantage, i, j};
        }
        put(out, name, "\n");
    }
    return best;
}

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

void write_labels(std::FILE* out, const char* name, const Maps& maps, LensList& list) {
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

BestCell write_map_files(const Maps& maps, LensList& list) {
    std::FILE* out = create("Fnumbers.dat");
    write_fnumbers(out, "Fnumbers.dat", maps);
    close_or_fail(out, "Fnumbers.dat");

    struct Matrix {
        const char* name;
        void (*write)(std::FILE*, const char*, const Maps&);
    };
    const Matrix matrices[] = {
        {"id.dat", write_id}, {"bokeh.dat", write_bokeh},
        {"apert.dat", write_apert}, {"dist.dat", write_dist}};
    for (const Matrix& matrix : matrices) {
        out = create(matrix.name);
        matrix.write(out, matrix.name, maps);
        close_or_fail(out, matrix.name);
    }

    out = create("best.dat");
    BestCell best = write_best(out, "best.dat", maps);
    close_or_fail(out, "best.dat");

    out = create("labels.dat");
    write_labels(out, "labels.dat", maps, list);
    close_or_fail(out, "labels.dat");
    return best;
}
