# gnuplot -c vignetting-ev.gp RUN [MEASUREMENTS [PICTURE [TITLE]]]
#
# Draws the fall-off of a shadecurve run in stops: for each fitted channel
# log2 V(r) = (f(r) - c1) / ln 2 against the radius r, with gridlines every
# third of a stop, and, when the measurement file is named, its points over
# the curves and a panel of the residuals of the fit in stops.  The curves
# come from RUN/vign_params.dat; MEASUREMENTS is the measurement file as
# named on shadecurve's command line, so relative to RUN (an empty argument
# leaves it out); PICTURE is the PNG to write, by default
# RUN/vignetting-ev.png (also for an empty argument); TITLE, when given,
# names what was measured (the lens, focal length and f-number) in the
# picture's title.  A missing or damaged file ends gnuplot with a
# message and exit status 1, before the picture is opened.

plot_name = "vignetting-ev.gp"
if (ARGC < 1 || ARGC > 4) {
    print "usage: gnuplot -c vignetting-ev.gp RUN [MEASUREMENTS [PICTURE [TITLE]]]"
    exit status 1
}

# As in shadecurve.gp: the helpers' folder and the picture's path made
# absolute before gnuplot moves into the run folder, and a measurement
# file name that gnuplot cannot take for a command or a pipe.
absolute(p) = p[1:1] eq "/" ? p : GPVAL_PWD . "/" . p
here = "."
do for [i = strlen(ARG0):1:-1] {
    if (ARG0[i:i] eq "/") { here = i == 1 ? "/" : ARG0[1:i-1]; break }
}
here = absolute(here)
picture = absolute(ARGC >= 3 && strlen(ARG3) > 0 ? ARG3 : ARG1 . "/vignetting-ev.png")
what = ARGC >= 4 ? ARG4 : ""
with_points = ARGC >= 2 && strlen(ARG2) > 0
if (with_points) { measurements = ARG2[1:1] eq "/" ? ARG2 : "./" . ARG2 }
cd ARG1

call here . "/read_params.gp" "vign_params.dat"
if (params_lines == 0) {
    print "vignetting-ev.gp: vign_params.dat is missing or empty"
    exit status 1
}
npoly = params_npoly
if (!(npoly >= 1 && npoly <= 20 && npoly == int(npoly))) {
    print sprintf("vignetting-ev.gp: vign_params.dat gives %g coefficients: no curve to draw", npoly)
    exit status 1
}
npoly = int(npoly)
finite(v) = (v == v && abs(v) < 1.0e300) ? v : NaN
coef(c, k) = params_coef[(c - 1) * 20 + k]
array drawn[4]
do for [c = 1:4] {
    nonzero = 0
    finite_coefs = params_count[c] >= npoly
    do for [k = 1:npoly] {
        nonzero = nonzero || coef(c, k) != 0
        finite_coefs = finite_coefs && finite(coef(c, k)) == coef(c, k)
    }
    if (params_count[c] > 0 && !finite_coefs) {
        print sprintf("vignetting-ev.gp: vign_params.dat: channel %d is not a finite fit: no curve to draw", c)
        exit status 1
    }
    drawn[c] = params_count[c] > 0 && nonzero
}
if (!drawn[4]) {
    print "vignetting-ev.gp: vign_params.dat holds no fit of channel 4: the run stopped before it"
    exit status 1
}
if (with_points) {
    call here . "/read_measurements.gp" measurements "$meas" ARG2
    if (meas_records == 0) {
        print sprintf("vignetting-ev.gp: %s holds no complete record: no point to draw", ARG2)
        exit status 1
    }
}

ln2 = log(2)
# The fall-off in stops: f(r) - c1, the centre at 0.
ev(c, x) = (sum [k = 2:npoly] coef(c, k) * x**(k - 1)) / ln2
fitted(c, x) = sum [k = 1:npoly] coef(c, k) * x**(k - 1)
measured(c) = finite(c <= 3 ? log(column(4 + c)) - params_offset[c] : log(((column(2) + column(3)) + column(4)) / 3))
point_ev(c) = (measured(c) - coef(c, 1)) / ln2
residual_ev(c) = (measured(c) - fitted(c, column(1))) / ln2

r_high = 1
if (with_points) {
    stats $meas using (finite(column(1))) nooutput
    r_high = STATS_max > 0 ? STATS_max : 1
}
# The channels to draw, as words for gnuplot's iteration over a string.
channels = ""
do for [c = 1:4] { if (drawn[c]) { channels = channels . sprintf(" %d", c) } }
array name[4] = ["red", "green", "blue", "mean"]
array tint[4] = ["#cc3311", "#228833", "#0077bb", "#444444"]

set terminal pngcairo size 1200,900 enhanced font "Sans,11"
set output picture
set multiplot title (strlen(what) > 0 ? what . "\n" : "") . "vignetting: fall-off in stops (EV) against the radius" noenhanced font ",14"
set xrange [0:r_high * 1.02]
set samples 400
set key bottom left
set grid xtics ytics
set format y "%.2f"
set ytics 1.0 / 3
set lmargin 12
set rmargin 4

set origin 0, with_points ? 0.33 : 0
set size 1, with_points ? 0.62 : 0.95
set ylabel "log_2 V(r)  (EV)"
set xlabel with_points ? "" : "radius r"
if (with_points) {
    plot for [w in channels] $meas using 1:(point_ev(int(w))) with points pt 7 ps 0.3 lc rgb tint[int(w)] notitle, \
         for [w in channels] [0:r_high] ev(int(w), x) with lines lw 2 lc rgb tint[int(w)] title name[int(w)]
} else {
    plot for [w in channels] [0:r_high] ev(int(w), x) with lines lw 2 lc rgb tint[int(w)] title name[int(w)]
}

if (with_points) {
    set origin 0, 0
    set size 1, 0.33
    set title ""
    set ylabel "residual (EV)"
    set xlabel "radius r"
    set ytics autofreq
    set format y "%.3f"
    set key off
    plot for [w in channels] $meas using 1:(residual_ev(int(w))) with points pt 7 ps 0.3 lc rgb tint[int(w)] notitle, \
         0 with lines lc rgb "black" notitle
}
unset multiplot
set output
