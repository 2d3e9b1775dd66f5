// shadecurve: fits the radial fall-off of a flat field.
//
// Each measurement record holds a radius r and two triples of channel
// values.  Channels 1 to 3 are the logarithms of the second triple, shifted
// so that they share the brightness scale of the brightest channel's
// totals of the first triple; channel 4 is the logarithm of the mean of the
// first triple.  Each channel is fitted with a polynomial in r (even powers
// only when Npoly is given negative), the coefficients go to
// vign_params.dat and one chi-square line per fitted channel to standard
// output.  Every read, write and stop goes through the text-record layer,
// each statement with the location number its failure report quotes.

#include "shadecurve/fit.h"
#include "shadecurve/records/records.h"
#include "shadecurve/run_files.h"

#include "common/process_start.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using shadecurve_files::Nchan;      // three colour channels and their mean
using shadecurve_files::Ncoef_max;  // coefficients, and the order of covar
using shadecurve_files::Ndat_max;   // rows of the record arrays

// The whole run's storage, static and of fixed size whatever the file
// holds: r, sig and four columns of y at 10000 doubles each (480,000
// bytes).  y is column-major, so each channel is one contiguous vector for
// lfit.  The four fits reuse one coefficient vector, one set of flags and
// one 20 x 20 work matrix.
double r[Ndat_max];
double y[Ndat_max * Nchan];
double sig[Ndat_max];
double coef[Ncoef_max];
int fitflag[Ncoef_max];
double covar[Ncoef_max * Ncoef_max];

// Row i, column j (both from 1) of y.
double& yat(int i, int j) {
    return y[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * Ndat_max];
}

// The transfer statements of the run: location number, unit, and whether
// a read takes the end of the file as the end of its loop.
constexpr Statement usage_line_1{28, stdout_unit, false};
constexpr Statement usage_line_2{29, stdout_unit, false};
constexpr Statement usage_line_3{30, stdout_unit, false};
constexpr Statement read_npoly{37, no_unit, false};
constexpr Statement open_data{54, 1, false};
constexpr Statement read_record{57, 1, true};
constexpr Statement close_data{68, 1, false};
constexpr Statement open_params{85, 2, false};
constexpr Statement write_header{86, 2, false};
constexpr Statement write_report{104, stdout_unit, false};
constexpr Statement write_channel{112, 2, false};
constexpr Statement close_params{116, 2, false};

// Arguments are taken as fixed-length texts of this many characters.
constexpr std::size_t arg_length = 128;

template <std::size_t N>
void say(const Statement& st, const char (&line)[N]) {
    write_free_form(st, line, N - 1);
}

template <std::size_t N>
[[noreturn]] void refuse_npoly(const char (&cause)[N]) {
    report_failure(read_npoly, cause, N - 1);
}

template <std::size_t N>
[[noreturn]] void stop(const char (&message)[N]) {
    stop_with_message(message, N - 1);
}

[[noreturn]] void shadecurve(int argc, char** argv) {
    if (argc != 3) {
        say(usage_line_1, "Arguments: dat_file [-]Npoly");
        say(usage_line_2, "  If Npoly<0 - do only even powers;");
        say(usage_line_3, "  If Npoly>0 - do all powers.");
        plain_stop();
    }

    const char* dat_file = argv[1];
    const std::size_t dat_length = strnlen(dat_file, arg_length);
    char npoly_text[arg_length];
    const std::size_t npoly_length = strnlen(argv[2], arg_length);
    std::memcpy(npoly_text, argv[2], npoly_length);
    std::memset(npoly_text + npoly_length, ' ', arg_length - npoly_length);

    // A null value ("," "/" "2*") gives Npoly no value at all, and any
    // starting value would be a guess; beyond 20 coefficients the arrays end.
    std::int32_t Npoly = 0;
    std::size_t given = 0;
    const InItem npoly_item = in_item(Npoly);
    read_free_form(read_npoly, npoly_text, arg_length, &npoly_item, 1, &given);
    if (given == 0) refuse_npoly("No value for Npoly");
    if (Npoly < -Ncoef_max || Npoly > Ncoef_max) refuse_npoly("Npoly must lie between -20 and 20");
    const bool evenonly = Npoly < 0;
    if (evenonly) Npoly = -Npoly;

    // Not cleared between records: a position that a record leaves empty
    // keeps the previous record's value (zero before the first).
    double aval[3] = {0.0, 0.0, 0.0};
    double bval[3] = {0.0, 0.0, 0.0};
    double ssum[3] = {0.0, 0.0, 0.0};
    open_unit(open_data, dat_file, dat_length, OpenStatus::old);
    int i = 1;
    bool nonzero = false;
    for (;;) {
        const InItem record[] = {in_item(r[i - 1]), in_items(aval, 3), in_items(bval, 3)};
        if (read_free_form(read_record, record, 3) == ReadStatus::end_of_file) break;
        // No value is screened: a zero gives -inf and a negative value NaN,
        // and both go into the fit as they are.  The mean is formed and
        // rounded in double before its logarithm.
        for (int p = 1; p <= 3; ++p) {
            yat(i, p) = std::log(bval[p - 1]);
            ssum[p - 1] = ssum[p - 1] + aval[p - 1];
            if (bval[p - 1] != 0.0) nonzero = true;  // NaN compares unequal too
        }
        yat(i, 4) = std::log(((aval[0] + aval[1]) + aval[2]) / 3.0);
        sig[i - 1] = 1.0;
        if (i == Ndat_max) stop(shadecurve_files::too_many_records);
        ++i;
    }
    close_unit(close_data);
    const int ndat = i - 1;

    // Channel offsets: the log of each channel's total relative to the
    // largest total that is not NaN, so the brightest channel gets 0.
    double smax = ssum[0];
    for (int p = 2; p <= 3; ++p)
        if (ssum[p - 1] > smax || std::isnan(smax)) smax = ssum[p - 1];
    for (int p = 1; p <= 3; ++p) ssum[p - 1] = std::log(ssum[p - 1] / smax);
    for (int k = 1; k <= ndat; ++k)
        for (int p = 1; p <= 3; ++p) yat(k, p) = yat(k, p) - ssum[p - 1];

    using shadecurve_files::params_name;
    open_unit(open_params, params_name, sizeof params_name - 1, OpenStatus::none);
    const OutItem header[] = {out_item(Npoly), out_items(ssum, 3)};
    write_formatted(write_header, shadecurve_files::header_format, header, 2);

    const auto ncoef = static_cast<std::size_t>(Npoly);
    const OutItem channel[] = {out_items(coef, ncoef)};
    double chisq = 0.0;
    for (std::int32_t j = 1; j <= Nchan; ++j) {
        for (int k = 1; k <= Npoly; ++k) coef[k - 1] = 0.0;
        // Without any nonzero second-triple value channels 1 to 3 hold only
        // -inf: nothing to fit, so they get zeros.
        if (nonzero || j == 4) {
            for (int k = 1; k <= Npoly; ++k) fitflag[k - 1] = evenonly ? k % 2 : 1;
            lfit(r, &yat(1, j), sig, ndat, coef, fitflag, Npoly, covar, Ncoef_max, chisq, funcs);
            const OutItem report[] = {out_text("j="),   out_item(j),    out_text("; chisq="),
                                      out_item(chisq), out_text("; "), out_items(coef, ncoef)};
            write_formatted(write_report, "(A,I3,A,1PE12.5,A,100(1PE15.7))", report, 6);
        }
        write_formatted(write_channel, shadecurve_files::channel_format, channel, 1);
    }
    close_unit(close_params);
    plain_stop();
}

}  // namespace

int main(int argc, char** argv) {
    start_process();
    shadecurve(argc, argv);
}
