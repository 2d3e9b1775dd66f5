# gnuplot -c shadecurve.gp RUN MEASUREMENTS [PICTURE [TITLE]]
#
# Draws the results of one shadecurve run: for each fitted channel, the
# measured values against the radius r, with the fitted polynomial over
# them, in stops: channel p = 1, 2, 3 shows log2 of bval(p) with the
# channel's offset taken out, (ln(bval(p)) - offset(p)) / ln 2, channel 4
# log2 of the mean of the three aval; the offsets and the coefficients
# come from vign_params.dat, the points from the measurement file.  Channels 1 to 3 are drawn only when they were fitted (some bval is
# not zero); a fit with a non-finite coefficient shows its points only.
#
# RUN is the folder shadecurve ran in; MEASUREMENTS is the measurement file
# as named on shadecurve's command line, so relative to RUN; PICTURE is the
# PNG to write, by default RUN/shadecurve.png; TITLE, when given, names
# what was measured (the lens, focal length and f-number) in the picture's
# title.  A missing or damaged file
# ends gnuplot with a message and exit status 1, before the picture is
# opened.

plot_name = "shadecurve.gp"
if (ARGC < 2 || ARGC > 4) {
    print "usage: gnuplot -c shadecurve.gp RUN MEASUREMENTS [PICTURE [TITLE]]"
    exit status 1
}

# This script's folder, for its helpers, and the picture's path, both made
# absolute before gnuplot moves into the run folder.  gnuplot reads a file
# name that begins with "<" as a shell command, "|" as a pipe, "-" as
# standard input and "$" as a datablock: an absolute path or one that
# begins with "./" is none of them.
absolute(p) = p[1:1] eq "/" ? p : GPVAL_PWD . "/" . p
here = "."
do for [i = strlen(ARG0):1:-1] {
    if (ARG0[i:i] eq "/") { here = i == 1 ? "/" : ARG0[1:i-1]; break }
}
here = absolute(here)
picture = absolute(ARGC >= 3 && strlen(ARG3) > 0 ? ARG3 : ARG1 . "/shadecurve.png")
what = ARGC >= 4 ? ARG4 : ""
measurements = ARG2[1:1] eq "/" ? ARG2 : "./" . ARG2
cd ARG1

call here . "/read_params.gp" "vign_params.dat"
if (params_lines == 0) {
    print "shadecurve.gp: vign_params.dat is missing or empty"
    exit status 1
}
npoly = params_npoly
if (!(npoly >= 1 && npoly <= 20 && npoly == int(npoly))) {
    print sprintf("shadecurve.gp: vign_params.dat gives %g coefficients: no curve to draw", npoly)
    exit status 1
}
npoly = int(npoly)
call here . "/read_measurements.gp" measurements "$meas" ARG2
if (meas_records == 0) {
    print sprintf("shadecurve.gp: %s holds no complete record: no point to draw", ARG2)
    exit status 1
}

# What channel c fitted, point by point, and its polynomial, both in stops
# (the natural logarithms that shadecurve fits over ln 2).
ln2 = log(2)
finite(v) = (v == v && abs(v) < 1.0e300) ? v : NaN
measured(c) = finite(c <= 3 ? log(column(4 + c)) - params_offset[c] : log(((column(2) + column(3)) + column(4)) / 3)) / ln2
coef(c, k) = params_coef[(c - 1) * 20 + k]
fit(c, x) = (sum [k = 1:npoly] coef(c, k) * x**(k - 1)) / ln2

# Channels 1 to 3 were fitted when some bval is not zero, as shadecurve
# decides it: a record of zeros alone does not tell a channel left out from
# the fit of values that are all exactly 1.
bvals = 0
stats $meas using (bvals = bvals + (column(5) != 0 || column(6) != 0 || column(7) != 0), 0) nooutput
# A point is finite when the logarithm's argument is a positive number
# (and so is the channel's offset); log() of anything else is no value.
positive(v) = v > 0 && v < 1.0e300
usable(c) = c <= 3 ? positive(column(4 + c)) && finite(params_offset[c]) == params_offset[c] \
                   : positive(((column(2) + column(3)) + column(4)) / 3)
array drawn[4]
array curve[4]
array points[4]
evenonly = 1
records = 0
do for [c = 1:4] {
    nonzero = 0
    finite_coefs = params_count[c] >= npoly
    do for [k = 1:npoly] {
        nonzero = nonzero || coef(c, k) != 0
        finite_coefs = finite_coefs && finite(coef(c, k)) == coef(c, k)
    }
    drawn[c] = c == 4 || (params_count[c] > 0 && (bvals > 0 || nonzero))
    curve[c] = drawn[c] && finite_coefs
    if (drawn[c] && params_count[c] > 0) {
        records = records + 1
        do for [k = 2:npoly:2] { evenonly = evenonly && coef(c, k) == 0 }
    }
    points[c] = 0
    stats $meas using (points[c] = points[c] + usable(c), 0) nooutput
}
undefine STATS_*
stats $meas using (finite(column(1))) nooutput
r_low = exists("STATS_min") ? STATS_min : 0
r_high = exists("STATS_max") ? STATS_max : 1
if (r_high <= r_low) { r_low = r_low - 0.5; r_high = r_high + 0.5 }
# A little room, so that the points at the ends show whole.
r_pad = (r_high - r_low) * 0.02

array name[4] = ["channel 1 (red)", "channel 2 (green)", "channel 3 (blue)", "channel 4 (mean of aval)"]
array tint[4] = ["#cc3311", "#228833", "#0077bb", "#444444"]
array ylabel_text[4] = ["red level (EV)", "green level (EV)", "blue level (EV)", "mean level of aval (EV)"]

set terminal pngcairo size 1200,900 enhanced font "Sans,11"
set output picture
panels = drawn[1] || drawn[2] || drawn[3]
set multiplot title sprintf("%sshadecurve: vignetting fit with %d coefficients%s", \
    strlen(what) > 0 ? what . "\n" : "", npoly, \
    evenonly && records > 0 && npoly > 1 ? " (even powers of r)" : "") noenhanced font ",14" layout (panels ? 2 : 1), (panels ? 2 : 1)
set xrange [r_low - r_pad:r_high + r_pad]
set samples 400
# Room above and below, so that the highest and lowest points show whole.
set offsets 0, 0, graph 0.04, graph 0.04
set xlabel "radius r (1 at the corner)"
set key bottom left
do for [c = 1:4] {
    if (c == 4 || panels) {
        set title name[c] noenhanced
        set ylabel ylabel_text[c] noenhanced
        unset label
        set yrange [*:*]
        if (!drawn[c]) {
            set label 1 "not fitted: every bval is zero" at graph 0.5, 0.5 center
        } else {
            if (params_count[c] == 0) {
                set label 1 "no coefficients: the run stopped before this channel" at graph 0.5, 0.9 center
            } else {
                if (!curve[c]) { set label 1 "the fit is not finite: no curve" at graph 0.5, 0.9 center }
            }
            if (points[c] == 0) { set label 2 "no finite point" at graph 0.5, 0.5 center }
        }
        if (drawn[c] && points[c] > 0 && curve[c]) {
            plot $meas using 1:(measured(c)) with points pt 7 ps 0.5 lc rgb tint[c] title "measured", \
                 [r_low:r_high] fit(c, x) with lines lw 2 lc rgb "black" title "fit"
        }
        if (drawn[c] && points[c] > 0 && !curve[c]) {
            plot $meas using 1:(measured(c)) with points pt 7 ps 0.5 lc rgb tint[c] title "measured"
        }
        if (drawn[c] && points[c] == 0 && curve[c]) {
            plot sample [r_low:r_high] fit(c, x) with lines lw 2 lc rgb "black" title "fit"
        }
        if (!drawn[c] || (points[c] == 0 && !curve[c])) {
            # An empty frame: the line lies below the range shown.
            set yrange [0:1]
            plot -1 notitle
        }
    }
}
unset multiplot
set output
