// The text of blurmap's matrix files, field by field: how the reader of a
// run splits them, and how the page carries them, one form for the run's
// own files and for those the page forms again.
#pragma once

#include "blurmap/optics.h"
#include "blurmap/run_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int Ncells = Ngrid * Ngrid;

// The five matrix files, in the order in which blurmap writes them
// (blurmap/run_files.h states their forms).
enum class Matrix { id, bokeh, apert, dist, best };
constexpr int Nmatrix = Nmatrix_files;

// The form of `matrix`'s fields, as blurmap's writer states it.
const MatrixForm& field_form(Matrix matrix);

// One value of a matrix file: where its characters lie in the file's text,
// padding left out.
struct Field {
    uint32_t start;
    uint32_t length;
};

// What is wrong with a line of a matrix file, if anything.
struct RowFault {
    enum Kind { none, bad_field, too_few, too_many } kind;
    int count;  // bad_field: its column; too_few: the values there are
};

// Splits one line of a matrix file (its line feed left out) into its
// Ngrid values, filling `fields` with offsets counted from `base`. The
// fields abut one another: each is padded on the left to the form's width,
// and a value wider than that is written in full, so "150.891152.347"
// holds 150.891 and 152.347.
RowFault split_row(std::string_view line, const MatrixForm& form, size_t base, Field* fields);

// A matrix file: its text and, row by row, where each value lies in it.
struct MatrixText {
    std::string text;
    std::vector<Field> fields;  // Ncells, [row * Ngrid + column]

    std::string_view at(int cell) const {
        return std::string_view(text).substr(fields[static_cast<size_t>(cell)].start,
                                             fields[static_cast<size_t>(cell)].length);
    }
};

// The lines of `text`, line feeds left out; a last line without one counts.
std::vector<std::string_view> lines_of(std::string_view text);

// What is wrong with a whole matrix file, if anything.
struct MatrixFault {
    size_t lines;    // lines of the file; the fault is in their number unless it is Ngrid
    int row;         // the row of `fault`
    RowFault fault;  // the first row that does not split
};

// Splits m.text, the whole of a matrix file of `form`, into m.fields:
// Ngrid lines (a last one without its line feed counts), each split by
// split_row.  The fault names the first thing wrong.
MatrixFault split_matrix(const MatrixForm& form, MatrixText& m);

// The cells of a matrix file as the page carries them: each value as the
// file writes it, padding left out, row by row, parted by blanks; a run of
// n equal values is written once, as "value*n".
std::string packed_values(const MatrixText& matrix);
