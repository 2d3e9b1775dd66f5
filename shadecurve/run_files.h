// The files of a shadecurve run, stated once: the measurement file it reads
// and vign_params.dat, which it writes.  The fit driver is built on these
// statements, and a program that reads either file (vignexport) includes
// this header, so that the reader cannot drift from the writer.
#pragma once

namespace shadecurve_files {

// The measurement file: plain text, read with the free-form rules of the
// text-record layer.  A record is one read of seven numbers, over one line
// or several, whatever follows the seventh on its line skipped:
// r, aval(1), aval(2), aval(3), bval(1), bval(2), bval(3).
inline constexpr int record_values = 7;

// Rows of the driver's record arrays.  The record loop stops the run with
// "STOP i>Ndat_max!" (exit status 0, vign_params.dat not opened) right after
// it has read and transformed record number Ndat_max, whether or not more
// follow: so the record Ndat_max itself is never fitted.
inline constexpr int Ndat_max = 10000;
inline constexpr char too_many_records[] = "i>Ndat_max!";

// The most records a file may hold and still be fitted: 9999.  A reader of
// measurement files refuses a file with more, which shadecurve would stop at.
inline constexpr int records_max = Ndat_max - 1;

// vign_params.dat, in the current folder: five records, one per line.
inline constexpr char params_name[] = "vign_params.dat";

// The lines after the header: channels 1 to 3 (the colours, from the second
// triple) and channel 4 (the mean of the first triple).
inline constexpr int Nchan = 4;

// Coefficients per channel line: the largest usable |Npoly|.
inline constexpr int Ncoef_max = 20;

// The header: |Npoly| in an I4 field (columns 1 to 4), then the channel
// offsets ln(ssum(p) / smax) for p = 1, 2, 3 in three 1PE15.7 fields
// (columns 5 to 49).  The sign of Npoly (even powers only) is not kept.
inline constexpr char header_format[] = "(I4,3(1PE15.7))";
inline constexpr int npoly_width = 4;

// A channel line: coef(1) ... coef(|Npoly|), the factors of r^0 ... r^(|Npoly|-1),
// in 1PE15.7 fields; a channel that is not fitted holds |Npoly| zeros.
inline constexpr char channel_format[] = "(100(1PE15.7))";

// A 1PE15.7 field: the number right-aligned in 15 columns, one digit
// before the point and 7 after it, then its exponent: "E+dd" or "E-dd" up
// to a magnitude of 99, and above that "+ddd" or "-ddd", the letter giving
// way to the third digit (1.0000000-100 is 1e-100).  A minus sign leads a
// negative number ("-4.1809249E-01"); zero is 0.0000000E+00.  A value that
// is not a number is "NaN", and the infinities are "+Infinity" and
// "-Infinity".
inline constexpr int field_width = 15;
inline constexpr int field_digits = 7;
inline constexpr char nan_text[] = "NaN";
inline constexpr char plus_infinity_text[] = "+Infinity";
inline constexpr char minus_infinity_text[] = "-Infinity";

// The columns of the header line, line feed excluded.
inline constexpr int header_columns = npoly_width + 3 * field_width;

namespace detail {
// The number after the first occurrence of `letter` in `format`.
constexpr int number_after(const char* format, char letter) {
    while (*format != '\0' && *format != letter) ++format;
    int n = 0;
    for (++format; *format >= '0' && *format <= '9'; ++format) n = n * 10 + (*format - '0');
    return n;
}
}  // namespace detail

static_assert(detail::number_after(header_format, 'I') == npoly_width);
static_assert(detail::number_after(header_format, 'E') == field_width);
static_assert(detail::number_after(header_format, '.') == field_digits);
static_assert(detail::number_after(channel_format, 'E') == field_width);
static_assert(detail::number_after(channel_format, '.') == field_digits);
// A line of 100 fields is re-entered after the hundredth: every channel
// line must stay one line.
static_assert(detail::number_after(channel_format, '(') >= Ncoef_max);

}  // namespace shadecurve_files
