#include "blurmap/map_files.h"

#include "blurmap/fail.h"
#include "blurmap/number_text.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

namespace {

const char* const matrix_names[] = {"id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat"};

// "-2147483648", the widest "%4d" field.
constexpr int id_field_max = 11;

// A field equal to the one before it is copied rather than formed again:
// neighbouring cells often hold the same value, a lens winning a stretch
// of a row at one f-number and distance. A short field is followed by at
// least field_slack bytes of its own 16-byte block, which makes the copy
// one block too.
inline char* repeat_field(char* p, size_t length) {
    char block[field_slack];
    std::memcpy(block, p - length, sizeof block);
    std::memcpy(p, block, sizeof block);
    return p + length;
}

template <int width, int decimals>
char* format_value_rows(const float (&map)[Ngrid][Ngrid], int row0, int row1, char* p) {
    for (int i = row0; i < row1; ++i) {
        uint32_t previous = 0;
        size_t previous_length = 0;  // 0: no short field before in this line
        for (int j = 0; j < Ngrid; ++j) {
            uint32_t bits;
            std::memcpy(&bits, &map[i][j], sizeof bits);
            if (bits == previous && previous_length != 0) {
                p = repeat_field(p, previous_length);
                continue;
            }
            char* end = put_fixed(p, map[i][j], width, decimals);
            previous = bits;
            previous_length = end - p <= field_slack ? static_cast<size_t>(end - p) : 0;
            p = end;
        }
        *p++ = '\n';
    }
    return p;
}

char* format_id_rows(const Maps& maps, int row0, int row1, char* p) {
    for (int i = row0; i < row1; ++i) {
        int32_t previous = 0;
        size_t previous_length = 0;
        for (int j = 0; j < Ngrid; ++j) {
            int32_t id = maps.bokeh_map[i][j] < 0 ? -1 : maps.id_map[i][j];
            if (id == previous && previous_length != 0) {
                p = repeat_field(p, previous_length);
                continue;
            }
            char* end = put_int(p, id, 4);
            previous = id;
            previous_length = end - p <= field_slack ? static_cast<size_t>(end - p) : 0;
            p = end;
        }
        *p++ = '\n';
    }
    return p;
}

}  // namespace

size_t matrix_line_max(Matrix matrix) {
    int field = matrix == Matrix::id ? id_field_max : field_max;
    return static_cast<size_t>(Ngrid * field + 1);
}

size_t format_matrix_rows(Matrix matrix, const Maps& maps, int row0, int row1, char* out) {
    char* end = out;
    switch (matrix) {
    case Matrix::id: end = format_id_rows(maps, row0, row1, out); break;
    case Matrix::bokeh: end = format_value_rows<9, 3>(maps.bokeh_map, row0, row1, out); break;
    case Matrix::apert: end = format_value_rows<5, 1>(maps.apert_map, row0, row1, out); break;
    case Matrix::dist: end = format_value_rows<7, 2>(maps.dist_map, row0, row1, out); break;
    case Matrix::best: end = format_value_rows<7, 3>(maps.advantage_map, row0, row1, out); break;
    }
    return static_cast<size_t>(end - out);
}

BestCell find_best_cell(const Maps& maps) {
    BestCell best = {-1, -1, -1};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            double advantage = static_cast<double>(maps.advantage_map[i][j]);
            if (advantage > best.best_advantage) best = {advantage, i, j};
        }
    }
    return best;
}

const char* matrix_name(Matrix matrix) {
    return matrix_names[static_cast<int>(matrix)];
}

// Every write costs ext4 a journalled update of the file's times, so one
// writev of all the parts is cheaper than a write of each.
int create_matrix_file(Matrix matrix) {
    const char* name = matrix_name(matrix);
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot write %s: %s", name, std::strerror(errno));
    return fd;
}

void write_matrix_file(Matrix matrix, int fd, iovec* parts, int count) {
    const char* name = matrix_name(matrix);
    while (count > 0) {
        ssize_t written = writev(fd, parts, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("cannot write %s: %s", name, std::strerror(written < 0 ? errno : EIO));
        // A short write: go on from where it stopped.
        auto left = static_cast<size_t>(written);
        for (; count > 0 && left >= parts->iov_len; ++parts, --count) left -= parts->iov_len;
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    if (close(fd) != 0) fail("cannot write %s: %s", name, std::strerror(errno));
}
