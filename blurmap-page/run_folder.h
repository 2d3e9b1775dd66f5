// A finished blurmap run, read back from its folder and checked: the five
// matrix files, the two label files where present, and lenses.txt.
#pragma once

#include "blurmap-page/matrix_text.h"
#include "blurmap/lens_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    std::string labels_text, fnumbers_text;  // the label files as they are, where present
    std::vector<std::string> warnings;       // lens lines that blurmap reads otherwise than they look
};

// Reads the run in `folder` into `run` and checks it whole: lenses.txt as
// blurmap reads it, every matrix file of Ngrid lines of Ngrid values in its
// form, every lens number one that lenses.txt lists, and labels.dat and
// Fnumbers.dat in their forms when they are there; lists the lens lines
// that read otherwise than they look (lens_rules.h). Ends the process with
// one line "blurmap-page: ..." and exit status 1 on the first fault.
void read_run(const std::string& folder, Run& run);
