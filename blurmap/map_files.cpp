#include "blurmap/map_files.h"

#include "blurmap/fail.h"
#include "blurmap/number_text.h"
#include "blurmap/optics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

// What the files are formed from, and what forming them finds out.
struct Run {
    const Maps& maps;
    LensList& list;
    BestCell best;
};

// The text of one file at a time is formed here in full, then written.
// The largest is a matrix file of 300 lines of 300 fields of at most
// field_max bytes, with the scratch that the last field may overwrite.
// Fnumbers.dat has at most 300 runs in each of its three rows and
// labels.dat one line per lens; their lines are bounded below.
constexpr size_t matrix_text_max = Ngrid * (Ngrid * static_cast<size_t>(field_max) + 1);
char text[matrix_text_max + field_slack];

// A line of Fnumbers.dat: "%7.1f" of a position of 25 to 275 (7 bytes), a
// row of three digits, and two means of single-precision values, at most
// "-340282346638528859811704183484516925440.0" (42 bytes) each: 104 bytes
// with the quotes, blanks and line feed.
constexpr size_t fnumbers_line_max = 128;
// A line of labels.dat: two means of indices 0 to 299 in "%7.1f" and a
// name of at most 19 characters.
constexpr size_t labels_line_max = 64;
static_assert(3 * Ngrid * fnumbers_line_max <= sizeof text);
static_assert(Nlens_max * labels_line_max <= sizeof text);

// printf's text of `format` at `p`; returns its end. The bounds above keep
// every line far inside the text.
__attribute__((format(printf, 2, 3))) char* print(char* p, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(p, static_cast<size_t>(text + sizeof text - p), format, args);
    va_end(args);
    return p + length;
}

// One labelled run: the label sits at the run's mean column, but no nearer
// than 25 columns to either edge of the plot, so that it stays readable.
struct LabelRun {
    int32_t lens;
    int32_t count;
    int32_t col_sum;
    double apert_sum;
    double dist_sum;
};

void open_run(LabelRun& run, const Maps& maps, int row, int j) {
    run.lens = maps.id_map[row][j];
    run.count = 1;
    run.col_sum = j;
    run.apert_sum = static_cast<double>(maps.apert_map[row][j]);
    run.dist_sum = static_cast<double>(maps.dist_map[row][j]);
}

char* print_run(char* p, const LabelRun& run, int row) {
    double position = static_cast<double>(run.col_sum) / run.count;
    if (position < 25) position = 25;
    if (position > 275) position = 275;
    return print(p, "%7.1f %d \"f%.1f (%.1fm)\"\n", position, row, run.apert_sum / run.count,
                 run.dist_sum / run.count);
}

// Fnumbers.dat: for each labelled row, one line per run of neighbouring
// columns won by the same lens, with its mean f-number and distance.
char* form_fnumbers(Run& run, char* p) {
    const Maps& maps = run.maps;
    for (int row : label_rows) {
        LabelRun open;
        open_run(open, maps, row, 0);
        // Column 299 joins like any other, and the run still open at the
        // end of the row is written too, so every column gets its label.
        for (int j = 1; j < Ngrid; ++j) {
            if (maps.id_map[row][j] != open.lens) {
                p = print_run(p, open, row);
                open_run(open, maps, row, j);
            } else {
                ++open.count;
                open.col_sum += j;
                open.apert_sum += static_cast<double>(maps.apert_map[row][j]);
                open.dist_sum += static_cast<double>(maps.dist_map[row][j]);
            }
        }
        p = print_run(p, open, row);
    }
    return p;
}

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

// A matrix file of single-precision values in "%W.Df".
template <int width, int decimals>
char* form_values(const float (&map)[Ngrid][Ngrid], char* p) {
    for (int i = 0; i < Ngrid; ++i) {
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

// id.dat: the best lens of each cell in "%4d", -1 where its figure is
// negative.
char* form_id(Run& run, char* p) {
    const Maps& maps = run.maps;
    for (int i = 0; i < Ngrid; ++i) {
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

char* form_bokeh(Run& run, char* p) { return form_values<9, 3>(run.maps.bokeh_map, p); }
char* form_apert(Run& run, char* p) { return form_values<5, 1>(run.maps.apert_map, p); }
char* form_dist(Run& run, char* p) { return form_values<7, 2>(run.maps.dist_map, p); }

// best.dat, and the best cell: cells taken in the order in which they are
// written, the first of equal advantages kept.
char* form_best(Run& run, char* p) {
    const Maps& maps = run.maps;
    run.best = {-1, -1, -1};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            double advantage = static_cast<double>(maps.advantage_map[i][j]);
            if (advantage > run.best.best_advantage) run.best = {advantage, i, j};
        }
    }
    return form_values<7, 3>(maps.advantage_map, p);
}

// labels.dat: the cells with a positive figure counted, row by row and
// column by column, into the label fields of the lens that wins each; then
// for each lens with a cell, in table order, its mean column and row.
char* form_labels(Run& run, char* p) {
    const Maps& maps = run.maps;
    LensList& list = run.list;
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
            p = print(p, "%7.1f %7.1f %s\n",
                      static_cast<double>(lens.label_col_sum) / lens.label_cells,
                      static_cast<double>(lens.label_row_sum) / lens.label_cells, lens.name);
        }
    }
    return p;
}

// The files of a run, in the order in which they are written.
struct OutputFile {
    const char* name;
    char* (*form)(Run& run, char* out);  // forms the whole text, returns its end
};

constexpr OutputFile output_files[] = {
    {"Fnumbers.dat", form_fnumbers}, {"id.dat", form_id},     {"bokeh.dat", form_bokeh},
    {"apert.dat", form_apert},       {"dist.dat", form_dist}, {"best.dat", form_best},
    {"labels.dat", form_labels},
};

[[noreturn]] void refuse(const char* name, int error) {
    fail("cannot write %s: %s", name, std::strerror(error));
}

// Creates (or empties) the file `name`, writes `size` bytes of `data` into
// it and closes it, or ends the run.
void write_whole_file(const char* name, const char* data, size_t size) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) refuse(name, errno);
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing and names no error would never end.
        if (written <= 0) refuse(name, written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<size_t>(written);
    }
    if (close(fd) != 0) refuse(name, errno);
}

}  // namespace

BestCell write_map_files(const Maps& maps, LensList& list) {
    Run run{maps, list, {-1, -1, -1}};
    for (const OutputFile& file : output_files) {
        char* end = file.form(run, text);
        write_whole_file(file.name, text, static_cast<size_t>(end - text));
    }
    return run.best;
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
