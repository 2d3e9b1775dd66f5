# gnuplot -c blurmap.gp RUN [PICTURE]
#
# Draws the results of one blurmap run: on the left the lens that blurs the
# background most in each cell, with the lens names of labels.dat on their
# regions and the f-number and subject-distance labels of Fnumbers.dat along
# their rows; on the right the bokeh advantage of that lens over the
# runner-up, on a colour scale.  Cells where no lens gives DOF_min (-1 in the
# files) stay blank.
#
# RUN is the folder blurmap ran in; PICTURE is the PNG to write, by default
# RUN/blurmap.png.  A missing or damaged file ends gnuplot with a message and
# exit status 1, before the picture is opened.

plot_name = "blurmap.gp"
if (ARGC < 1 || ARGC > 2) {
    print "usage: gnuplot -c blurmap.gp RUN [PICTURE]"
    exit status 1
}

# This script's folder, for its helper, and the picture's path, both made
# absolute before gnuplot moves into the run folder.  gnuplot reads a file
# name that begins with "<" as a shell command and one that begins with "|"
# as a pipe: an absolute path begins with neither.
absolute(p) = p[1:1] eq "/" ? p : GPVAL_PWD . "/" . p
here = "."
do for [i = strlen(ARG0):1:-1] {
    if (ARG0[i:i] eq "/") { here = i == 1 ? "/" : ARG0[1:i-1]; break }
}
here = absolute(here)
picture = absolute(ARGC >= 2 ? ARG2 : ARG1 . "/blurmap.png")
# From here on only the run's own fixed file names are opened.
cd ARG1

call here . "/read_grid.gp" "id.dat" 0 "$id"
call here . "/read_grid.gp" "best.dat" 3 "$best"

# The grid is uniform in log10 of both lengths, not in metres, so cells are
# drawn at their log10 positions and the tics say metres: L of row i is
# 0.1 m x 10^((i/299) x log10(31.6)), S of column j is 10^((j/299) x 2) m.
xS(j) = (j / 299.0) * 2
yL(i) = -1 + (i / 299.0) * 1.4996870826184039

# The lenses that win a cell, in lens-number order, get the colours in turn,
# so that neighbouring lens numbers never share one.  These lenses are also
# the lines of labels.dat, in the same order.
array seen[1000]
array rank[1000]
do for [k = 1:1000] { seen[k] = 0 }
lens_id(v) = (v >= 0 && v < 1000 && v == int(v)) ? int(v) : -1
stats $id matrix using (lens_id($3) >= 0 ? (seen[lens_id($3) + 1] = 1, 0) : 0) nooutput
winners = 0
do for [k = 1:1000] {
    rank[k] = winners
    if (seen[k]) { winners = winners + 1 }
}
# Paul Tol's "bright" scheme, then five of his "muted" colours: told apart
# by most colour-blind eyes too, and behind names in white boxes.
array tones[12] = [0x66CCEE, 0xEE6677, 0x228833, 0xCCBB44, 0x4477AA, 0xAA3377, \
                   0xBBBBBB, 0x44AA99, 0xDDCC77, 0x999933, 0x882255, 0x332288]
tone(v) = tones[lens_id(v) < 0 ? 1 : rank[lens_id(v) + 1] % 12 + 1]
red(v) = (tone(v) >> 16) & 255
green(v) = (tone(v) >> 8) & 255
blue(v) = tone(v) & 255
opacity(v) = lens_id(v) < 0 ? 0 : 255

# An advantage shows only where it is a number: -1 (no runner-up) and the
# nan or inf of a lens list with an f-number of 0 stay blank.
advantage(v) = (v == v && v >= 0 && v < 1.0e300) ? v : NaN
advantages = 0
adv_max = 1
stats $best matrix using (a = advantage($3), a == a ? (advantages = advantages + 1, adv_max = a > adv_max ? a : adv_max, 0) : 0) nooutput

set terminal pngcairo size 1600,720 enhanced font "Sans,11"
set output picture
set multiplot title "blurmap: which lens blurs the background most" font ",14"

# Both panels get the same frame, the colour scale goes beside the second.
set tmargin at screen 0.86
set bmargin at screen 0.13
set xrange [xS(-0.5):xS(299.5)]
set yrange [yL(-0.5):yL(299.5)]
set xtics ("1" 0, "2" log10(2), "5" log10(5), "10" 1, "20" log10(20), "50" log10(50), "100" 2) out nomirror
set xtics add ("" log10(3) 1, "" log10(4) 1, "" log10(6) 1, "" log10(7) 1, "" log10(8) 1, "" log10(9) 1)
set xtics add ("" log10(30) 1, "" log10(40) 1, "" log10(60) 1, "" log10(70) 1, "" log10(80) 1, "" log10(90) 1)
set ytics ("0.1" -1, "0.2" log10(0.2), "0.3" log10(0.3), "0.5" log10(0.5), "1" 0, "2" log10(2), "3" log10(3)) out nomirror
set ytics add ("" log10(0.4) 1, "" log10(0.6) 1, "" log10(0.7) 1, "" log10(0.8) 1, "" log10(0.9) 1)
set xlabel "distance S of the background behind the subject (m)"
set ylabel "height L of the scene framed at the subject (m)"
set style textbox opaque noborder margins 2,1
unset key

set title "best lens; f-number and subject distance along three rows"
set lmargin at screen 0.06
set rmargin at screen 0.44
# A lens name that falls on one of the rows of Fnumbers.dat (L of about
# 0.3 m, 0.6 m and 2 m) moves off it, so that neither hides the other.
nudge(r, row) = abs(r - row) < 14 ? (r < row ? row - 14 : row + 14) : r
name_row(r) = nudge(nudge(nudge(r, 95), 155), 259)
# A row where no lens gives DOF_min is labelled "f-1.0 (-1.0m)"; its cells
# are blank already, and the label says nothing more.
fnumber_label(t) = t[1:2] eq "f-" ? "" : t
lens_map = '$id matrix using (xS($1)):(yL($2)):(red($3)):(green($3)):(blue($3)):(opacity($3)) with rgbalpha'
if (winners == 0) {
    # Nothing to name: labels.dat is empty and every label row says f-1.0.
    set label 1 "no lens gives DOF_min anywhere" noenhanced at graph 0.5, 0.5 center front
    plot @lens_map
} else {
    plot @lens_map, \
         "Fnumbers.dat" using (xS($1)):(yL($2)):(fnumber_label(strcol(3))) with labels boxed noenhanced font ",9", \
         "labels.dat" using (xS($1)):(yL(name_row($2))):3 with labels boxed noenhanced font ",11"
}
unset label

set title "bokeh advantage: blur of the best lens over the runner-up's"
set lmargin at screen 0.53
set rmargin at screen 0.91
set cbrange [1:adv_max > 1 ? adv_max : 2]
if (adv_max > 20) { set logscale cb }
set cblabel "advantage"
set palette defined (0 "#2c0b4b", 0.25 "#5b2b8a", 0.5 "#b5367a", 0.75 "#f07d3c", 1 "#fbe99d")
set colorbox
if (advantages == 0) {
    unset colorbox
    set label 1 "no cell has a bokeh advantage: no two lenses give DOF_min in one cell" noenhanced at graph 0.5, 0.5 center front
}
plot $best matrix using (xS($1)):(yL($2)):(advantage($3)) with image

unset multiplot
set output
