# call "read_measurements.gp" FILE BLOCK [NAME]
#
# Reads a measurement file of shadecurve into the datablock named BLOCK (say
# "$meas"): one line for each complete record, its seven numbers r, aval(1..3)
# and bval(1..3) in a form that gnuplot reads (see number_text.gp).  Sets
# meas_records to their number.
#
# A record is seven numbers separated by blanks; it may run on over several
# lines, and what follows its seventh number on that line is passed over; a
# record that the end of the file cuts short does not count.  These are the
# layouts that measuring scripts write.  The other forms that shadecurve
# reads (values parted by commas or semicolons, null values, a slash that
# ends a record early, repeat counts such as "3*0.5") would give this reader
# other numbers than shadecurve took, so a file that uses them ends gnuplot
# with a message and exit status 1.  Messages call the file NAME, by default
# FILE.

meas_file = ARG1
meas_block = ARG2
meas_name = ARGC >= 3 ? ARG3 : ARG1
meas_who = exists("plot_name") ? plot_name : "read_measurements.gp"
load ARG0[1:strlen(ARG0) - strlen("read_measurements.gp")] . "number_text.gp"

# Each line back as text, word by word (gnuplot would cut a single column
# at 1024 characters).  shadecurve reads at most 9999 records, of at most
# seven lines each; one line more makes a longer file show.
meas_max = 7 * 9999 + 1
array meas_line[meas_max]
meas_lines = 0
meas_join(x) = (meas_s = strcol(1), sum [meas_k = 2:int($#)] (meas_s = meas_s . " " . strcol(meas_k), 0), meas_s)
stats meas_file using (meas_lines < meas_max ? \
    (meas_lines = meas_lines + 1, meas_line[meas_lines] = meas_join(0), 0) : 0) nooutput
if (meas_lines == meas_max) {
    print sprintf("%s: %s: more lines than shadecurve reads", meas_who, meas_name)
    exit status 1
}

meas_plain(t) = !(strstrt(t, ",") || strstrt(t, ";") || strstrt(t, "/") || strstrt(t, "*"))
meas_records = 0
meas_record = ""
meas_values = 0
set print @meas_block
do for [meas_i = 1:meas_lines] {
    meas_s = meas_line[meas_i]
    do for [meas_w = 1:words(meas_s)] {
        meas_t = word(meas_s, meas_w)
        if (!meas_plain(meas_t)) {
            unset print
            print sprintf("%s: %s: record %d holds \"%s\": values parted by commas, null values, slashes and repeat counts are not read here", \
                meas_who, meas_name, meas_records + 1, meas_t)
            exit status 1
        }
        meas_record = meas_record . " " . number_text(meas_t)
        meas_values = meas_values + 1
        if (meas_values == 7) {
            print meas_record
            meas_records = meas_records + 1
            meas_record = ""
            meas_values = 0
            break
        }
    }
}
unset print
