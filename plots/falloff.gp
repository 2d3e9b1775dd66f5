# gnuplot -c falloff.gp DIR [PICTURE [TITLE]]
#
# Draws a vignprofile profile: on the left the fall-off at the corner in
# stops (EV) of the luminance curve against the f-number, a line for each
# lens and focal length; on the right the luminance curve of every
# setting, log2 V(r) against the radius r.  The data come from
# DIR/falloff-corner.dat and DIR/falloff-curves.dat, as vignprofile writes
# them: blocks separated by two blank lines, each a quoted title line and
# then its rows (f-number, red, green, blue and luminance fall-off in EV;
# or r and log2 V).  PICTURE is the PNG to write, by default (also for an
# empty argument) DIR/falloff.png; TITLE names the lenses in the picture's
# title.  A missing data file, or one without a setting, ends gnuplot with
# a message and exit status 1, before the picture is opened.

if (ARGC < 1 || ARGC > 3) {
    print "usage: gnuplot -c falloff.gp DIR [PICTURE [TITLE]]"
    exit status 1
}
# As in shadecurve.gp: the picture's path made absolute before gnuplot
# moves into the folder, and data file names it cannot take for commands.
absolute(p) = p[1:1] eq "/" ? p : GPVAL_PWD . "/" . p
picture = absolute(ARGC >= 2 && strlen(ARG2) > 0 ? ARG2 : ARG1 . "/falloff.png")
lenses = ARGC >= 3 ? ARG3 : ""
cd ARG1

corner = "./falloff-corner.dat"
curves = "./falloff-curves.dat"
# Each block's first line is its title, which stats passes over; a file
# that is missing leaves STATS_blocks unset.
blocks(file) = (exists("STATS_blocks") ? STATS_blocks : 0)
undefine STATS_*
stats corner using 1 nooutput
corner_blocks = blocks(corner)
undefine STATS_*
stats curves using 1 nooutput
curve_blocks = blocks(curves)
if (corner_blocks == 0 || curve_blocks == 0) {
    print sprintf("falloff.gp: %s/falloff-corner.dat and falloff-curves.dat hold no setting to draw", ARG1)
    exit status 1
}

set terminal pngcairo size 1400,700 enhanced font "Sans,11"
set output picture
set multiplot layout 1, 2 title (strlen(lenses) > 0 ? "Vignetting of " . lenses : "Vignetting") noenhanced font ",14"
set grid
set key top right noenhanced

set title "fall-off at the corner against the f-number"
set xlabel "f-number"
set ylabel "fall-off at the corner (EV)"
set logscale x 2
set xtics ("1" 1, "1.4" 1.41421, "2" 2, "2.8" 2.82843, "4" 4, "5.6" 5.65685, "8" 8, "11" 11.3137, "16" 16, "22" 22.6274, "32" 32, "45" 45.2548, "64" 64)
set offsets graph 0.05, graph 0.05, graph 0.05, graph 0.05
set yrange [0:*]
plot for [b = 0:corner_blocks - 1] corner index b using 1:5 with linespoints lw 2 pt 7 title columnheader(1)

set title "luminance of each setting against the radius"
unset logscale x
set xtics autofreq
set xrange [0:1]
set yrange [*:0]
set offsets 0, 0, graph 0.05, 0
set xlabel "radius r (1 at the corner)"
set ylabel "log_2 V(r)  (EV)"
set key bottom left
plot for [b = 0:curve_blocks - 1] curves index b using 1:2 with lines lw 2 title columnheader(1)
unset multiplot
set output
