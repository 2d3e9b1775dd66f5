#include "blurmap/map_files.h"

#include "blurmap/checked_output.h"
#include "blurmap/number_text.h"
#include "blurmap/optics.h"
#include "blurmap/run_files.h"
#include "common/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string_view>

namespace {

[[noreturn]] void refuse(const char* name, int error) {
    fail("cannot write %s: %s", name, std::strerror(error));
}

// The file being formed. Its text is formed into a block and sent on
// whenever the block fills, so that what is written is still in the
// processor's cache.
struct Output {
    const char* name;
    FileSink* sink;
    char* p;  // where the next byte goes
};

constexpr size_t block_size = 64 * 1024;

// Most bytes that one step of forming adds: a line of a matrix file, 300
// fields of at most field_max bytes and the line feed, with the scratch
// that its last field may overwrite. A line of Fnumbers.dat ("%7.1f" of a
// position of 25 to 275, a row of three digits, two means of
// single-precision values of at most 42 bytes each, as in
// "-340282346638528859811704183484516925440.0", quotes and blanks: 104
// bytes) and one of labels.dat (two means of indices below 300 in "%7.1f"
// and a name of at most 19 characters) are far shorter.
constexpr size_t step_max = Ngrid * static_cast<size_t>(field_max) + 1 + field_slack;
char block[block_size + step_max];

// Sends what the block holds on and empties the block.
void send(Output& out) {
    out.sink->send(*out.sink, out.name, block, static_cast<size_t>(out.p - block));
    out.p = block;
}

// Where the next step of forming, of at most step_max bytes, goes.
char* room(Output& out) {
    if (out.p > block + block_size) send(out);
    return out.p;
}

// printf's text of `format` at `p`; returns its end.
__attribute__((format(printf, 2, 3))) char* print(char* p, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(p, static_cast<size_t>(block + sizeof block - p), format, args);
    va_end(args);
    return p + length;
}

// What the files are formed from.
struct Run {
    const Maps& maps;
    const LensList& list;
};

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

void print_run(Output& out, const LabelRun& run, int row) {
    double position = static_cast<double>(run.col_sum) / run.count;
    if (position < label_column_min) position = label_column_min;
    if (position > label_column_max) position = label_column_max;
    out.p = print(room(out), fnumbers_line, position, row, run.apert_sum / run.count, run.dist_sum / run.count);
}

// Fnumbers.dat: for each labelled row, one line per run of neighbouring
// columns won by the same lens, with its mean f-number and distance.
void form_fnumbers(Run& run, Output& out) {
    const Maps& maps = run.maps;
    for (int row : label_rows) {
        LabelRun open;
        open_run(open, maps, row, 0);
        // Column 299 joins like any other, and the run still open at the
        // end of the row is written too, so every column gets its label.
        for (int j = 1; j < Ngrid; ++j) {
            if (maps.id_map[row][j] != open.lens) {
                print_run(out, open, row);
                open_run(open, maps, row, j);
            } else {
                ++open.count;
                open.col_sum += j;
                open.apert_sum += static_cast<double>(maps.apert_map[row][j]);
                open.dist_sum += static_cast<double>(maps.dist_map[row][j]);
            }
        }
        print_run(out, open, row);
    }
}

// A field equal to the one before it is copied rather than formed again:
// neighbouring cells often hold the same value, a lens winning a stretch
// of a row at one f-number and distance. A short field is followed by at
// least field_slack bytes of its own 16-byte block, which makes the copy
// one block too.
inline char* repeat_field(char* p, size_t length) {
    char copy[field_slack];
    std::memcpy(copy, p - length, sizeof copy);
    std::memcpy(p, copy, sizeof copy);
    return p + length;
}

// A matrix file of single-precision values in "%W.Df".
template <int width, int decimals>
void form_values(const float (&map)[Ngrid][Ngrid], Output& out) {
    for (int i = 0; i < Ngrid; ++i) {
        char* p = room(out);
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
        out.p = p;
    }
}

// id.dat: the best lens of each cell in "%4d", -1 where its figure is
// negative (id_in_file).
void form_id(Run& run, Output& out) {
    const Maps& maps = run.maps;
    for (int i = 0; i < Ngrid; ++i) {
        char* p = room(out);
        int32_t previous = 0;
        size_t previous_length = 0;
        for (int j = 0; j < Ngrid; ++j) {
            int32_t id = id_in_file(maps, i, j);
            if (id == previous && previous_length != 0) {
                p = repeat_field(p, previous_length);
                continue;
            }
            char* end = put_int(p, id, id_form.width);
            previous = id;
            previous_length = end - p <= field_slack ? static_cast<size_t>(end - p) : 0;
            p = end;
        }
        *p++ = '\n';
        out.p = p;
    }
}

template <const MatrixForm& form>
void form_values(const float (&map)[Ngrid][Ngrid], Output& out) {
    form_values<form.width, form.decimals>(map, out);
}

void form_bokeh(Run& run, Output& out) { form_values<bokeh_form>(run.maps.bokeh_map, out); }
void form_apert(Run& run, Output& out) { form_values<apert_form>(run.maps.apert_map, out); }
void form_dist(Run& run, Output& out) { form_values<dist_form>(run.maps.dist_map, out); }

void form_best(Run& run, Output& out) { form_values<best_form>(run.maps.advantage_map, out); }

// The cells a lens wins with a positive figure: the sums of their column
// and of their row indices, in single precision as the labels' means are
// defined, and their number.
struct LabelSums {
    float col_sum;
    float row_sum;
    int32_t cells;
};

// labels.dat: the cells with a positive figure counted, row by row and
// column by column, into the sums of the lens that wins each; then for each
// lens with a cell, in table order, its mean column and row.
void form_labels(Run& run, Output& out) {
    const Maps& maps = run.maps;
    const LensList& list = run.list;
    static LabelSums sums[Nlens_max];
    for (int k = 0; k < list.lens_count; ++k) sums[k] = {0.0f, 0.0f, 0};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            if (maps.bokeh_map[i][j] > 0) {
                LabelSums& lens = sums[maps.id_map[i][j]];
                lens.col_sum += static_cast<float>(j);
                lens.row_sum += static_cast<float>(i);
                ++lens.cells;
            }
        }
    }
    for (int k = 0; k < list.lens_count; ++k) {
        const LabelSums& lens = sums[k];
        if (lens.cells > 0) {
            out.p = print(room(out), labels_line, static_cast<double>(lens.col_sum) / lens.cells,
                          static_cast<double>(lens.row_sum) / lens.cells, list.lenses[k].name);
        }
    }
}

// The files of a run, in the order in which they are formed.
struct OutputFile {
    const char* name;
    void (*form)(Run& run, Output& out);
};

constexpr OutputFile output_files[Nrun_files] = {
    {run_file_names[0], form_fnumbers}, {run_file_names[1], form_id},   {run_file_names[2], form_bokeh},
    {run_file_names[3], form_apert},    {run_file_names[4], form_dist}, {run_file_names[5], form_best},
    {run_file_names[6], form_labels},
};

// The matrix files sit between Fnumbers.dat and labels.dat, in their order.
constexpr bool matrix_files_in_order() {
    for (int k = 0; k < Nmatrix_files; ++k) {
        if (std::string_view(matrix_forms[k].name) != run_file_names[k + 1]) return false;
    }
    return true;
}
static_assert(matrix_files_in_order());

// The sink of blurmap's own run: each file created (or emptied) in the
// current directory, written in full and closed before the next.
struct FileOnDisk {
    FileSink sink;
    int fd;
};

FileOnDisk& on_disk(FileSink& sink) { return *reinterpret_cast<FileOnDisk*>(&sink); }

void open_on_disk(FileSink& sink, const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) refuse(name, errno);
    on_disk(sink).fd = fd;
}

void send_to_disk(FileSink& sink, const char* name, const char* data, size_t size) {
    const int fd = on_disk(sink).fd;
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing and names no error would never end.
        if (written <= 0) refuse(name, written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void close_on_disk(FileSink& sink, const char* name) {
    if (close(on_disk(sink).fd) != 0) refuse(name, errno);
}

}  // namespace

void form_map_file(int k, const Maps& maps, const LensList& list, FileSink& sink) {
    Run run{maps, list};
    const OutputFile& file = output_files[k];
    Output out{file.name, &sink, block};
    sink.open(sink, file.name);
    file.form(run, out);
    send(out);
    sink.close(sink, file.name);
}

BestCell best_cell(const Maps& maps) {
    BestCell best = {-1, -1, -1};
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            double advantage = static_cast<double>(maps.advantage_map[i][j]);
            if (advantage > best.best_advantage) best = {advantage, i, j};
        }
    }
    return best;
}

BestCell write_map_files(const Maps& maps, const LensList& list) {
    FileOnDisk disk{{open_on_disk, send_to_disk, close_on_disk}, -1};
    for (int k = 0; k < Nrun_files; ++k) form_map_file(k, maps, list, disk.sink);
    return best_cell(maps);
}

void form_summary(char (&text)[summary_max], const BestCell& best, const Maps& maps, const LensList& list) {
    if (best.best_row < 0) {
        std::snprintf(text, summary_max, "%s", no_advantage_line);
        return;
    }
    int i = best.best_row, j = best.best_col;
    const Lens& lens = list.lenses[maps.id_map[i][j]];
    std::snprintf(text, summary_max, summary_line, static_cast<double>(maps.advantage_map[i][j]), lens.name,
                  lens.focal * 1000, L_of_row(i), S_of_col(j));
}

void print_summary(std::FILE* out, const char* name, const BestCell& best, const Maps& maps,
                   const LensList& list) {
    char text[summary_max];
    form_summary(text, best, maps, list);
    put(out, name, "%s", text);
}
