#include "reference/map_files_reference.h"

#include "reference/grid_reference.h"

#include "blurmap/checked_output.h"
#include "common/report.h"

#include <cerrno>
#include <cstring>

namespace {

// Opens the file `name` for writing, created or emptied (fopen's "w"); ends
// the run with "cannot write NAME: <system error text>" if it cannot be.
std::FILE* create_or_fail(const char* name) {
    std::FILE* out = std::fopen(name, "w");
    if (out == nullptr) fail("cannot write %s: %s", name, std::strerror(errno));
    return out;
}

// Closes `out`, flushing what its buffer holds; ends the run with "cannot
// write NAME: <system error text>" on a failure to write or close.
void close_or_fail(std::FILE* out, const char* name) {
    // A write whose error was met while the buffer was flushed earlier
    // leaves only the error flag behind; the final close may then succeed.
    bool lost = std::ferror(out) != 0;
    errno = 0;
    int closed = std::fclose(out);
    if (lost || closed != 0) fail("cannot write %s: %s", name, std::strerror(errno != 0 ? errno : EIO));
}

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

namespace {

// Fnumbers.dat: the runs of each labelled row. Column 299 joins the run
// open before it, or opens one of its own, and the last run is written.
void write_fnumbers(std::FILE* out, const char* name, const Maps& maps) {
    for (int row : label_rows) {
        int32_t lens = maps.id_map[row][0];
        int32_t count = 1, col_sum = 0;
        double apert_sum = static_cast<double>(maps.apert_map[row][0]);
        double dist_sum = static_cast<double>(maps.dist_map[row][0]);
        for (int j = 1; j <= Ngrid; ++j) {
            if (j < Ngrid && maps.id_map[row][j] == lens) {
                ++count;
                col_sum += j;
                apert_sum += static_cast<double>(maps.apert_map[row][j]);
                dist_sum += static_cast<double>(maps.dist_map[row][j]);
                continue;
            }
            double position = static_cast<double>(col_sum) / count;
            if (position < 25) position = 25;
            if (position > 275) position = 275;
            put(out, name, "%7.1f %d \"f%.1f (%.1fm)\"\n", position, row, apert_sum / count,
                dist_sum / count);
            if (j == Ngrid) break;
            // The new run's sums are its first column's values themselves,
            // the sign of a zero included.
            lens = maps.id_map[row][j];
            count = 1;
            col_sum = j;
            apert_sum = static_cast<double>(maps.apert_map[row][j]);
            dist_sum = static_cast<double>(maps.dist_map[row][j]);
        }
    }
}

// labels.dat: the cells with a positive figure counted into the label
// fields of their lens (single-precision sums of the column and row
// indices, and the number of cells), then one line per lens that has any.
void write_labels(std::FILE* out, const char* name, const Maps& maps, const LensList& list) {
    static float label_col_sum[Nlens_max], label_row_sum[Nlens_max];
    static int32_t label_cells[Nlens_max];
    for (int k = 0; k < list.lens_count; ++k) {
        label_col_sum[k] = 0.0f;
        label_row_sum[k] = 0.0f;
        label_cells[k] = 0;
    }
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            if (maps.bokeh_map[i][j] > 0) {
                const int k = maps.id_map[i][j];
                label_col_sum[k] += static_cast<float>(j);
                label_row_sum[k] += static_cast<float>(i);
                label_cells[k] += 1;
            }
        }
    }
    for (int k = 0; k < list.lens_count; ++k) {
        if (label_cells[k] > 0) {
            put(out, name, "%7.1f %7.1f %s\n", static_cast<double>(label_col_sum[k]) / label_cells[k],
                static_cast<double>(label_row_sum[k]) / label_cells[k], list.lenses[k].name);
        }
    }
}

}  // namespace

BestCell write_map_files_reference(const Maps& maps, const LensList& list) {
    std::FILE* out = create_or_fail("Fnumbers.dat");
    write_fnumbers(out, "Fnumbers.dat", maps);
    close_or_fail(out, "Fnumbers.dat");

    struct MatrixFile {
        const char* name;
        void (*write)(std::FILE*, const char*, const Maps&);
    };
    const MatrixFile matrices[] = {
        {"id.dat", write_id}, {"bokeh.dat", write_bokeh},
        {"apert.dat", write_apert}, {"dist.dat", write_dist}};
    for (const MatrixFile& matrix : matrices) {
        out = create_or_fail(matrix.name);
        matrix.write(out, matrix.name, maps);
        close_or_fail(out, matrix.name);
    }

    out = create_or_fail("best.dat");
    BestCell best = write_best(out, "best.dat", maps);
    close_or_fail(out, "best.dat");

    out = create_or_fail("labels.dat");
    write_labels(out, "labels.dat", maps, list);
    close_or_fail(out, "labels.dat");
    return best;
}

void print_summary_reference(const BestCell& best, const Maps& maps, const LensList& list) {
    if (best.best_row < 0) {
        put(stdout, "standard output",
            "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n");
        return;
    }
    int i = best.best_row, j = best.best_col;
    const Lens& lens = list.lenses[maps.id_map[i][j]];
    put(stdout, "standard output",
        "\n  The best bokeh advantage =%7.3f for the lens %s (f=%3.0f) at L=%6.3f, S=%6.1f\n\n",
        static_cast<double>(maps.advantage_map[i][j]), lens.name, lens.focal * 1000,
        L_reference(i), S_reference(j));
}
