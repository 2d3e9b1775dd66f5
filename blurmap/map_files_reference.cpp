/*
 * Writes the seven files of a run through stdio, one printf pattern per field, giving the bytes
 * that evaluate_and_write must match. write_map_files_reference creates, fills and closes each
 * file before it creates the next. The matrix writers walk a map row by row and end each row with
 * a line feed. write_best also searches for the best cell in that same pass, and its result is
 * what the caller gets back.
 */
#include "blurmap/map_files_reference.h"

#include "blurmap/fail.h"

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

}  // namespace

void write_id(std::FILE* out, const char* name, const Maps& maps) {
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            // The sign of the figure decides, not the stored id: a figure of -1 gives "  -1"
            // whatever id_map holds.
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
            // Strictly greater, so of two cells at 1.4 the earlier stays, and a map holding only
            // -1 leaves row and column at -1.
            if (advantage > best.best_advantage) best = {advantage, i, j};
        }
        put(out, name, "\n");
    }
    return best;
}

BestCell write_map_files_reference(const Maps& maps, LensList& list) {
    std::FILE* out = create_or_fail("Fnumbers.dat");
    write_fnumbers(out, "Fnumbers.dat", maps);
    close_or_fail(out, "Fnumbers.dat");

    struct MatrixFile {
        const char* name;
        void (*write)(std::FILE*, const char*, const Maps&);
    };
    // Array order is writing order; best.dat stays out because its writer returns a cell and does
    // not fit this pointer type.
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
    // Must come before write_labels, which is handed the list but not the maps.
    count_labels(maps, list);
    write_labels(out, "labels.dat", list);
    close_or_fail(out, "labels.dat");
    return best;
}
