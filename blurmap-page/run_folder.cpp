#include "blurmap-page/run_folder.h"

#include "blurmap-page/lens_rules.h"
#include "blurmap/number_text.h"
#include "common/report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {


// No field is wider than field_max, no line longer than 300 of them and a
// line feed, and no matrix file longer than 300 such lines.
constexpr size_t matrix_file_max = Ngrid * (Ngrid * static_cast<size_t>(field_max) + 1);

// labels.dat has a line for each of at most 1000 lenses, Fnumbers.dat one
// for each of at most 3 x 299 runs, none of them near 100 characters.
constexpr size_t label_file_max = 1000 * 100;

std::string path_in(const std::string& folder, const char* name) { return folder + "/" + name; }

// The whole of the file `name` of the run, at most `max` bytes. False when
// `optional` and the file is not there; every other fault ends the run.
bool read_text(const std::string& folder, const char* name, size_t max, bool optional, std::string& text) {
    std::string path = path_in(folder, name);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        if (optional && errno == ENOENT) return false;
        fail("cannot open %s: %s", name, std::strerror(errno));
    }
    text.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
        if (text.size() > max) {
            std::fclose(in);
            fail("%s: more than the %zu bytes that blurmap can write there", name, max);
        }
    }
    bool lost = std::ferror(in) != 0;
    int read_errno = errno;
    std::fclose(in);
    if (lost) fail("cannot read %s: %s", name, std::strerror(read_errno));
    return true;
}

void read_matrix(const std::string& folder, Matrix matrix, Run& run) {
    const MatrixForm& form = field_form(matrix);
    MatrixText& m = run.matrix[static_cast<int>(matrix)];
    read_text(folder, form.name, matrix_file_max, false, m.text);
    const MatrixFault fault = split_matrix(form, m);
    if (fault.lines != Ngrid) fail("%s: %zu lines, expected the %d rows of the grid", form.name, fault.lines, Ngrid);
    const int i = fault.row;
    switch (fault.fault.kind) {
        case RowFault::none: break;
        case RowFault::bad_field:
            fail("%s row %d, column %d: not a number as \"%s\" writes it", form.name, i, fault.fault.count,
                 form.pattern);
        case RowFault::too_few: fail("%s row %d: %d values, expected %d", form.name, i, fault.fault.count, Ngrid);
        case RowFault::too_many: fail("%s row %d: more than the %d values of a row", form.name, i, Ngrid);
    }
}

// Every lens number of id.dat must be one of lenses.txt, or -1.
void read_ids(Run& run) {
    const MatrixText& m = run.matrix[static_cast<int>(Matrix::id)];
    run.id.resize(Ncells);
    for (int cell = 0; cell < Ncells; ++cell) {
        std::string_view text = m.at(cell);
        long id = text.size() <= 6 ? std::strtol(std::string(text).c_str(), nullptr, 10) : Nlens_max;
        if (id < -1 || id >= run.lenses.lens_count) {
            fail("id.dat row %d, column %d: lens %.*s, but lenses.txt lists lenses 0 to %d", cell / Ngrid,
                 cell % Ngrid, static_cast<int>(text.size()), text.data(), run.lenses.lens_count - 1);
        }
        run.id[static_cast<size_t>(cell)] = static_cast<int32_t>(id);
    }
}

// A position on the grid as the label files write it: a mean column or row.
bool read_position(const char*& p, double& value) {
    char* end;
    value = std::strtod(p, &end);
    if (end == p || !(value >= 0 && value <= Ngrid - 1)) return false;
    p = end;
    return true;
}

void skip_blanks(const char*& p) {
    while (*p == ' ') ++p;
}

// labels.dat, "%7.1f %7.1f %s": mean column, mean row, lens name.
void read_labels(const std::string& folder, Run& run) {
    std::string& text = run.labels_text;
    if (!read_text(folder, "labels.dat", label_file_max, true, text)) return;
    run.has_labels = true;
    std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() > static_cast<size_t>(run.lenses.lens_count))
        fail("labels.dat: %zu lines, more than the %d lenses of lenses.txt", lines.size(), run.lenses.lens_count);
    int line_no = 0;
    for (std::string_view line : lines) {
        ++line_no;
        std::string copy(line);
        const char* p = copy.c_str();
        RegionLabel label;
        bool ok = copy.size() == line.size() && read_position(p, label.column) && *p == ' ' &&
                  read_position(p, label.row) && *p == ' ';
        if (ok) {
            skip_blanks(p);
            label.name = p;
            ok = !label.name.empty() && label.name.size() < sizeof(Lens::name) &&
                 label.name.find_first_of(" \t\r") == std::string::npos;
        }
        if (!ok) fail("labels.dat line %d: expected a column, a row and a lens name", line_no);
        run.labels.push_back(std::move(label));
    }
}

// Fnumbers.dat, "%7.1f %d \"f%.1f (%.1fm)\"": mean column, row, label.
void read_fnumbers(const std::string& folder, Run& run) {
    std::string& text = run.fnumbers_text;
    if (!read_text(folder, "Fnumbers.dat", label_file_max, true, text)) return;
    run.has_fnumbers = true;
    int line_no = 0;
    for (std::string_view line : lines_of(text)) {
        ++line_no;
        std::string copy(line);
        const char* p = copy.c_str();
        RowLabel label;
        double row = 0;
        bool ok = copy.size() == line.size() && read_position(p, label.column) && *p == ' ' &&
                  read_position(p, row) && row == static_cast<int>(row) && *p == ' ';
        if (ok) {
            label.row = static_cast<int>(row);
            skip_blanks(p);
            size_t open = static_cast<size_t>(p - copy.c_str());
            ok = copy[open] == '"' && copy.size() >= open + 2 && copy.back() == '"' &&
                 copy.size() - open - 2 < 64;
            if (ok) label.text = copy.substr(open + 1, copy.size() - open - 2);
            ok = ok && label.text.find('"') == std::string::npos;
        }
        if (!ok) fail("Fnumbers.dat line %d: expected a column, a row and a quoted label", line_no);
        run.fnumbers.push_back(std::move(label));
    }
}

}  // namespace

void read_run(const std::string& folder, Run& run) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) fail("cannot open the run folder %s: %s", folder.c_str(), std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) fail("%s is not a folder", folder.c_str());

    std::string lens_path = path_in(folder, "lenses.txt");
    std::FILE* in = std::fopen(lens_path.c_str(), "r");
    if (in == nullptr) fail("cannot open lenses.txt: %s", std::strerror(errno));
    const ListRead read = read_lenses(in, run.lenses);
    // blurmap itself refuses such a list, so no run can have come from it.
    if (read == ListRead::too_many_lenses)
        fail("lenses.txt: more than %d lens lines, which blurmap refuses", Nlens_max);
    run.warnings = lens_warnings(in);
    std::fclose(in);

    for (int k = 0; k < Nmatrix; ++k) read_matrix(folder, static_cast<Matrix>(k), run);
    read_ids(run);
    read_labels(folder, run);
    read_fnumbers(folder, run);
}
