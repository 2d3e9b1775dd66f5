# call "read_grid.gp" FILE DECIMALS BLOCK
#
# Reads one of blurmap's 300 x 300 matrix files (id.dat, best.dat, ...) from
# the current folder into the datablock named BLOCK (say "$best"): one line
# for each row of the grid, its 300 values separated by blanks, ready for
# `plot $best matrix`.
#
# The fields of these files are fixed-width with nothing between them but
# their padding: a value as wide as its field touches the one before it, and
# a value too wide for its field is written in full and abuts it, so
# "150.891152.347" holds 150.891 and 152.347, and "  1.9791234.567" holds
# 1.979 and 1234.567.  Every field of a file has the same number of
# decimals, DECIMALS, and that is what tells where such a run of digits is
# cut; printf's "inf", "-inf", "nan" and "-nan" carry no point and are taken
# whole.
#
# A file that is missing, or that is not 300 rows of 300 values, ends gnuplot
# with a message on standard error and exit status 1.

grid_file = ARG1
grid_decimals = ARG2 + 0
grid_block = ARG3
grid_who = exists("plot_name") ? plot_name : "read_grid.gp"

# The rows, back as text with a blank between any two values.  gnuplot cuts
# any one column at 1024 characters, and a row of fields that all touch is
# 2100 characters or more with no blank, so a row of decimals is taken apart
# at its decimal points: every piece after the first begins with the
# decimals of a value, and a blank after them parts that value from the
# next one.  Only a row with a long run of nan or inf has a piece longer
# than gnuplot keeps; such rows are read again split at their blanks, which
# are there since those words are shorter than their fields.  Integer
# fields (id.dat) are never wider than their field, so their blanks part
# them.  One more row than the grid has makes a longer file show.
array grid_line[301]
array grid_cut[301]
grid_rows = 0
grid_cuts = 0
grid_join(sep) = (grid_s = strcol(1), sum [grid_k = 2:int($#)] (grid_s = grid_s . sep . strcol(grid_k), 0), grid_s)
grid_part(x) = (grid_s = strcol(1), sum [grid_k = 2:int($#)] (grid_s = grid_s . "." . \
    strcol(grid_k)[1:grid_decimals] . " " . strcol(grid_k)[grid_decimals + 1:], 0), grid_s)
grid_long(dummy) = sum [grid_k = 1:int($#)] (strlen(strcol(grid_k)) >= 1024 ? 1 : 0) > 0
if (grid_decimals > 0) { set datafile separator "." }
stats grid_file using (grid_rows < 301 ? \
    (grid_rows = grid_rows + 1, grid_line[grid_rows] = grid_decimals > 0 ? grid_part(0) : grid_join(" "), \
     grid_cut[grid_rows] = grid_long(0), grid_cuts = grid_cuts + grid_cut[grid_rows], 0) : 0) nooutput
set datafile separator whitespace
if (grid_rows != 300) {
    print sprintf("%s: %s: %d lines, expected the 300 rows of the grid", grid_who, grid_file, grid_rows)
    exit status 1
}
if (grid_cuts > 0) {
    grid_row = 0
    stats grid_file using (grid_row = grid_row + 1, \
        grid_row <= 300 && grid_cut[grid_row] ? \
            (grid_line[grid_row] = grid_join(" "), grid_cut[grid_row] = grid_long(0) ? 2 : 1, 0) : 0) nooutput
    do for [grid_i = 1:300] {
        if (grid_cut[grid_i] == 2) {
            print sprintf("%s: %s: row %d has a run of over 1023 characters that cannot be read", grid_who, grid_file, grid_i - 1)
            exit status 1
        }
    }
}

# Length of the first value of a word of touching values: what is left
# touching is a nan or inf and the value after it, as in "-nan1234.567".
grid_special(t) = (t[1:3] eq "nan" || t[1:3] eq "inf") ? 3 : (t[1:4] eq "-nan" || t[1:4] eq "-inf") ? 4 : 0
grid_point(t) = strstrt(t, ".")
grid_lead(t) = grid_special(t) > 0 ? grid_special(t) : grid_point(t) == 0 ? strlen(t) : grid_point(t) + grid_decimals

set print @grid_block
do for [grid_i = 1:300] {
    grid_s = grid_line[grid_i]
    grid_n = words(grid_s)
    if (grid_n != 300) {
        grid_out = ""
        grid_n = 0
        do for [grid_w = 1:words(grid_s)] {
            grid_t = word(grid_s, grid_w)
            while (strlen(grid_t) > 0) {
                grid_k = grid_lead(grid_t)
                grid_out = grid_out . " " . grid_t[1:grid_k]
                grid_n = grid_n + 1
                grid_t = grid_t[grid_k + 1:]
            }
        }
        grid_s = grid_out
    }
    if (grid_n != 300) {
        unset print
        print sprintf("%s: %s: row %d holds %d values, expected 300", grid_who, grid_file, grid_i - 1, grid_n)
        exit status 1
    }
    print grid_s
}
unset print
