// A finished blurmap run, read back from its folder and checked: the five
// matrix files, the two label files where present, and lenses.txt.
#pragma once

#include "blurmap/lens_list.h"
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

// A line of labels.dat: a lens name at the middle of the cells it wins.
struct RegionLabel {
    double column, row;
    std::string name;
};

// A line of Fnumbers.dat: a mean f-number and subject distance along one
// of the labelled rows.
struct RowLabel {
    double column;
    int row;
    std::string text;  // as quoted in the file: f2.8 (1.7m)
};

struct Run {
    LensList lenses;
    MatrixText matrix[Nmatrix];
    std::vector<int32_t> id;  // lens number of every cell, -1 where no lens gives DOF_min
    bool has_labels = false, has_fnumbers = false;
    std::vector<RegionLabel> labels;
    std::vector<RowLabel> fnumbers;
};

// Reads the run in `folder` into `run` and checks it whole: lenses.txt as
// blurmap reads it, every matrix file of Ngrid lines of Ngrid values in its
// form, every lens number one that lenses.txt lists, and labels.dat and
// Fnumbers.dat in their forms when they are there. Ends the process with
// one line "blurmap-page: ..." and exit status 1 on the first fault.
void read_run(const std::string& folder, Run& run);
