// The page's WebAssembly module: blurmap's own evaluation of the grid and
// its own forms of the run's files, built a second time for wasm32-wasi
// (see CMakeLists.txt), so that the page answers "what if" with the code
// blurmap runs, and with the lens-line rules and the depth-of-field reader
// of blurmap-page.  Nothing here works anything out: it passes texts in and
// maps and texts out.
//
// The page writes a text into input(), calls a function, and reads the
// result from output() and output_size(), or the maps through the
// pointers.  A fault that ends blurmap's run (a lens list it refuses) ends
// here in a trap, with blurmap's message written on standard error; the
// page then starts the module afresh.
#include "blurmap-page/depth_of_field.h"
#include "blurmap-page/lens_rules.h"
#include "blurmap-page/list_text.h"
#include "blurmap-page/matrix_text.h"
#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"
#include "blurmap/number_text.h"
#include "blurmap/optics.h"
#include "common/report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The end of a run that blurmap would end: a trap unwinds to the page.
void end_process(int) { __builtin_trap(); }

namespace {

std::vector<char> input_bytes;
std::string output_text;

// The state of the last evaluation.  About 2.4 MB: static storage.
LensList list;
Maps maps;
RunnerUpMap runner_ups;
int32_t shown_ids[Ngrid * Ngrid];
double shown_advantages[Ngrid * Ngrid];
BestCell best;

// A file formed into memory.
struct FileInMemory {
    FileSink sink;
    std::string* text;
};

void open_in_memory(FileSink& sink, const char*) { reinterpret_cast<FileInMemory*>(&sink)->text->clear(); }

void send_to_memory(FileSink& sink, const char*, const char* data, size_t size) {
    reinterpret_cast<FileInMemory*>(&sink)->text->append(data, size);
}

void close_in_memory(FileSink&, const char*) {}

void form_into(int k, std::string& text) {
    FileInMemory file{{open_in_memory, send_to_memory, close_in_memory}, &text};
    form_map_file(k, maps, list, file.sink);
}

// The value of a field as a number, the way a reader of the file gets it:
// put_fixed's decimal text of the single-precision value read back.  The
// value times 10^decimals is exact in double precision (put_fixed), so
// rounding it to an integer, ties to even as printf does, and dividing back
// is that text's value read by strtod, an infinity or NaN staying as it is.
double printed(float value, const MatrixForm& form) {
    const double scale = form.decimals == 1 ? 10 : form.decimals == 2 ? 100 : 1000;
    return std::nearbyint(static_cast<double>(value) * scale) / scale;
}

// The field of `form` for `value`, padding left out, appended to `out`.
void append_field(std::string& out, float value, const MatrixForm& form) {
    char field[field_max + field_slack];
    char* end = put_fixed(field, value, form.width, form.decimals);
    char* begin = field;
    while (begin < end && *begin == ' ') ++begin;
    out.append(begin, static_cast<size_t>(end - begin));
}

}  // namespace

// Room for `size` bytes of input; the page writes its text there.
EXPORT(input) char* input(size_t size) {
    if (input_bytes.size() < size + 1) input_bytes.resize(size + 1);
    return input_bytes.data();
}

// The text of the last function that gives one.
EXPORT(output) const char* output() { return output_text.data(); }
EXPORT(output_size) size_t output_size() { return output_text.size(); }

// Reads the `size` bytes of input as the content of lenses.txt, with
// blurmap's reader, and evaluates the grid for DOF_min (m) as blurmap does.
// Returns the number of lenses, or 0 for a list of more than Nlens_max,
// which blurmap refuses.
EXPORT(evaluate) int evaluate(size_t size, double DOF_min) {
    std::FILE* in = fmemopen(input_bytes.data(), size, "r");
    if (in == nullptr) fail("cannot read the lens list: out of memory");
    const ListRead read = read_lenses(in, list);
    std::fclose(in);
    if (read == ListRead::too_many_lenses) return 0;
    evaluate_grid(DOF_min, list, maps, runner_ups);
    best = best_cell(maps);
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            shown_ids[i * Ngrid + j] = id_in_file(maps, i, j);
            shown_advantages[i * Ngrid + j] = printed(maps.advantage_map[i][j], best_form);
        }
    }
    return list.lens_count;
}

// Cell by cell, row by row: the lens number as id.dat writes it, the bokeh
// advantage as best.dat writes it (as a number), and the runner-up's lens
// number or -1.
EXPORT(ids) const int32_t* ids() { return shown_ids; }
EXPORT(advantages) const double* advantages() { return shown_advantages; }
EXPORT(runner_ups) const int32_t* runner_up_numbers() { return &runner_ups.runner_up_map[0][0]; }

// The five maps as the grid left them, for a comparison with the native
// build to the bit.
EXPORT(maps) const Maps* maps_of_grid() { return &maps; }

// The cell of blurmap's summary line, or -1 and -1 without one.
EXPORT(best_row) int best_row() { return best.best_row; }
EXPORT(best_col) int best_col() { return best.best_col; }

// blurmap's summary line for the last evaluation, into output().
EXPORT(summary) void summary() {
    char text[summary_max];
    form_summary(text, best, maps, list);
    output_text = text;
}

// File run_file_names[k] of the last evaluation, into output().
EXPORT(form_file) void form_file(int k) { form_into(k, output_text); }

// The matrix file `m` (0 id.dat to 4 best.dat) of the last evaluation,
// packed as the page carries the run's own, into output().
EXPORT(packed) void packed(int m) {
    MatrixText text;
    form_into(m + 1, text.text);
    split_matrix(field_form(static_cast<Matrix>(m)), text);
    output_text = packed_values(text);
}

// The fields of cell (i, j) as the files write them, padding left out and
// parted by blanks: the blur figure, the f-number, the distance and the
// advantage.
EXPORT(cell) void cell(int i, int j) {
    output_text.clear();
    append_field(output_text, maps.bokeh_map[i][j], bokeh_form);
    output_text += ' ';
    append_field(output_text, maps.apert_map[i][j], apert_form);
    output_text += ' ';
    append_field(output_text, maps.dist_map[i][j], dist_form);
    output_text += ' ';
    append_field(output_text, maps.advantage_map[i][j], best_form);
}

// Reads the `size` bytes of input as --dof reads a depth of field; 1 and
// the metres in dof_metres(), or 0.
double metres_read = 0;
EXPORT(depth_of_field) int depth_of_field(size_t size) {
    return read_depth_of_field(std::string_view(input_bytes.data(), size), metres_read) ? 1 : 0;
}
EXPORT(dof_metres) double dof_metres() { return metres_read; }

// The four fields of a lens typed on the page, in input() one after another
// each ended by a line feed (the fields hold none: the page's fields are
// single lines); the message of check_new_lens() into output(), empty for
// a lens that reads back as typed.
EXPORT(check_lens) void check_lens(size_t size) {
    std::string_view fields[4];
    std::string_view text(input_bytes.data(), size);
    for (std::string_view& field : fields) {
        const size_t end = text.find('\n');
        field = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    output_text = check_new_lens(fields[0], fields[1], fields[2], fields[3]);
}

// Reads the `size` bytes of input as a crop factor typed on the page: 1
// and the value in crop_value(), or 0.
double crop_read = 0;
EXPORT(crop_factor) int crop_factor(size_t size) {
    return read_crop_factor(std::string_view(input_bytes.data(), size), crop_read) ? 1 : 0;
}
EXPORT(crop_value) double crop_value() { return crop_read; }

// The shortest text that strtod reads back as `value`, into output().
EXPORT(number) void number(double value) { output_text = shortest_text(value); }

// The axes of the grid, for a comparison with the native build to the bit.
EXPORT(L_of_row) double L_of(int i) { return L_of_row(i); }
EXPORT(S_of_col) double S_of(int j) { return S_of_col(j); }
