// The files of a blurmap run and its summary line, stated once: the writer
// (map_files.cpp) forms them from these statements, and a program that
// reads a run back (blurmap-page) includes this header, so that the reader
// cannot drift from the writer.  All seven go into the current folder, and
// every line of them ends with a single line feed.
#pragma once

// The seven files, in the order in which they are written, each created (or
// emptied), written in full and closed before the next.
constexpr int Nrun_files = 7;
inline constexpr const char* run_file_names[Nrun_files] = {
    "Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat", "labels.dat"};

// A matrix file: Ngrid lines, line i for row i of the grid (L of row i),
// each of Ngrid fields for the columns j = 0 to Ngrid - 1 (S of column j),
// then the line feed.  A field is printf's `pattern` of the cell's value:
// the value widened on the left with blanks to `width`, or written whole
// when it is wider, abutting the field before it ("150.891152.347" holds
// 150.891 and 152.347).  -1 marks a cell where no lens gives DOF_min.
struct MatrixForm {
    const char* name;
    const char* pattern;  // "%4d", or "%W.Df" of a single-precision value
    int width;
    int decimals;         // -1 for the whole numbers of id.dat
};

// The number of the best lens, 0 to 999, or -1 where its figure is
// negative: every field is four characters and begins with a blank.
inline constexpr MatrixForm id_form = {"id.dat", "%4d", 4, -1};
// The best lens's blur figure, in circles of confusion.
inline constexpr MatrixForm bokeh_form = {"bokeh.dat", "%9.3f", 9, 3};
// Its working f-number.
inline constexpr MatrixForm apert_form = {"apert.dat", "%5.1f", 5, 1};
// Its subject distance in metres.
inline constexpr MatrixForm dist_form = {"dist.dat", "%7.2f", 7, 2};
// The bokeh advantage: its blur figure over the runner-up's.
inline constexpr MatrixForm best_form = {"best.dat", "%7.3f", 7, 3};

// The five, in the order in which they are written.
constexpr int Nmatrix_files = 5;
inline constexpr MatrixForm matrix_forms[Nmatrix_files] = {id_form, bokeh_form, apert_form, dist_form,
                                                           best_form};

// Fnumbers.dat: along each of the label rows in turn, one line for each run
// of neighbouring cells won by the same lens: the run's mean column, held
// to label_column_min to label_column_max so that the label stays on the
// plot, the row, and the quoted label of the mean f-number and the mean
// subject distance in metres: 150.0 95 "f2.8 (1.7m)".
inline constexpr char fnumbers_line[] = "%7.1f %d \"f%.1f (%.1fm)\"\n";
constexpr double label_column_min = 25;
constexpr double label_column_max = 275;

// labels.dat: one line for each lens that wins a cell with a positive blur
// figure, in the order of lenses.txt: the mean column and the mean row of
// those cells, and the lens's name.
inline constexpr char labels_line[] = "%7.1f %7.1f %s\n";

// The summary on standard output: the highest bokeh advantage, the name of
// the lens that has it and its focal length in millimetres, and L and S of
// its cell in metres.
inline constexpr char summary_line[] =
    "\n  The best bokeh advantage =%7.3f for the lens %s (f=%3.0f) at L=%6.3f, S=%6.1f\n\n";

// The summary when no cell has an advantage: nowhere do two lenses give
// DOF_min.
inline constexpr char no_advantage_line[] =
    "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n";
