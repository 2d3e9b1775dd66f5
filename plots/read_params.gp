# call "read_params.gp" FILE
#
# Reads a vign_params.dat of shadecurve from the current folder:
#   params_lines        the lines read, 0 for a missing or empty file
#   params_npoly        the number of coefficients on the header line (NaN
#                       when there is no header)
#   params_offset[p]    the offsets of channels p = 1, 2, 3 (NaN if absent)
#   params_count[c]     how many coefficients the record of channel c = 1..4
#                       holds, 0 when the record is missing (a run that
#                       stopped before writing it)
#   params_coef[(c-1)*20 + k]
#                       coefficient k of channel c, the factor of r^(k-1);
#                       NaN where absent, so that no curve is drawn from it
# The header is I4 and three 1PE15.7 fields; each record is up to 20
# 1PE15.7 fields, which always begin with a blank.  Their three-digit
# exponents have no letter ("1.0000000-100") and their non-finite values
# are "NaN", "+Infinity" and "-Infinity" (see number_text.gp).

params_file = ARG1
load ARG0[1:strlen(ARG0) - strlen("read_params.gp")] . "number_text.gp"
array params_offset[3]
array params_count[4]
array params_coef[80]
do for [params_i = 1:3] { params_offset[params_i] = NaN }
do for [params_i = 1:4] { params_count[params_i] = 0 }
do for [params_i = 1:80] { params_coef[params_i] = NaN }
params_npoly = NaN

# The five lines as text, each number put in the form gnuplot reads; a
# sixth slot makes a longer file show.  (gnuplot passes over blank lines:
# they are the records of a run with Npoly 0, which holds no coefficient.)
array params_line[6]
params_lines = 0
params_join(x) = (params_s = number_text(strcol(1)), \
    sum [params_k = 2:int($#)] (params_s = params_s . " " . number_text(strcol(params_k)), 0), params_s)
stats params_file using (params_lines < 6 ? \
    (params_lines = params_lines + 1, params_line[params_lines] = params_join(0), 0) : 0) nooutput

if (params_lines > 0) {
    set print $params_text
    do for [params_i = 1:params_lines] { print params_line[params_i] }
    unset print
    # A NaN is set from its text: read through a column, it would leave the
    # point undefined and gnuplot would warn of a file without valid data.
    params_value(i, k) = nan_text(word(params_line[i], k)) ? NaN : column(k)
    params_h = words(params_line[1])
    stats $params_text every ::0::0 using ( \
        params_npoly = params_h >= 1 ? params_value(1, 1) : NaN, \
        sum [params_k = 2:(params_h < 4 ? params_h : 4)] (params_offset[params_k - 1] = params_value(1, params_k), 0)) nooutput
    do for [params_c = 1:(params_lines < 5 ? params_lines - 1 : 4)] {
        params_n = words(params_line[params_c + 1])
        params_n = params_n < 20 ? params_n : 20
        params_count[params_c] = params_n
        stats $params_text every ::params_c::params_c using ( \
            sum [params_k = 1:params_n] (params_coef[(params_c - 1) * 20 + params_k] = params_value(params_c + 1, params_k), 0)) nooutput
    }
}
