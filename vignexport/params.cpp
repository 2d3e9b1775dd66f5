/*
 * Reads a parameter file into `Params` and ends the run at the first thing that does not fit the
 * layout. `read_params` fetches the bytes in one bounded read and hands them to `parse_params`,
 * which splits them into lines, then takes the header, then the channel lines. Npoly must come
 * first, since it fixes the exact width of every later line. Numbers are cut out by column rather
 * than by blanks, and `read_field` judges each one. The flags `fitted` and `evenonly` are not in
 * the file; they are derived from which coefficients are exactly zero.
 */
#include "vignexport/params.h"

#include "common/report.h"
#include "vignexport/run_file.h"

#include "shadecurve/run_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

namespace files = shadecurve_files;

constexpr std::size_t field = files::field_width;
constexpr std::size_t npoly_width = files::npoly_width;
// Five lines of at most 20 fields and a line end: anything much longer is
// some other file, and is not read whole.
constexpr std::size_t longest_file = 4096;
// Each + 2 leaves room for a CR and LF, so a wider layout breaks the build instead of making valid
// files look too long.
static_assert(files::header_columns + 2 + files::Nchan * (files::Ncoef_max * files::field_width + 2) <= longest_file);

// One number of a field: blanks, then the forms of a 1PE15.7 field that
// shadecurve writes: "-4.1809249E-01", "1.0000000-100" (past an exponent of
// 99 the third digit takes the letter's place), and the texts of NaN and
// the infinities.  Sets `value` and returns true, or returns false for any
// other text.
bool read_field(std::string_view text, double& value) {
    // Only leading blanks are dropped; a blank after the number makes the field fail. Past this
    // check `t` has at least one character, so `t[0]` can be read below.
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    std::string_view t = text.substr(start);
    if (t == files::nan_text) { value = std::numeric_limits<double>::quiet_NaN(); return true; }
    if (t == files::plus_infinity_text) { value = HUGE_VAL; return true; }
    if (t == files::minus_infinity_text) { value = -HUGE_VAL; return true; }
    std::size_t i = 0;
    std::string form;
    if (t[i] == '-') form += t[i++];
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { form += t[i++]; ++digits; }
    if (i < t.size() && t[i] == '.') {
        form += t[i++];
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { form += t[i++]; ++digits; }
    }
    // A sign or a point without digits is refused here, while "5" and ".5" pass.
    if (digits == 0) return false;
    if (i < t.size()) {
        // The letter is optional but the sign is not: "1.0000000-100" becomes "1.0000000E-100" for
        // strtod, and "1.5E3" is refused.
        if (t[i] == 'E') ++i;
        if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return false;
        form += 'E';
        form += t[i++];
        std::size_t exponent = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { form += t[i++]; ++exponent; }
        if (exponent == 0 || i != t.size()) return false;
    }
    value = std::strtod(form.c_str(), nullptr);
    return true;
}

// Makes field text fit for a message: a tab, for example, shows as \x09. The cast to unsigned char
// keeps a byte above 127 at two hex digits where char is signed.
std::string show(std::string_view text) {
    std::string shown;
    for (char c : text) {
        if (c >= ' ' && c <= '~') shown += c;
        else shown += format("\\x%02x", static_cast<unsigned char>(c));
    }
    return shown;
}

}  // namespace

// `channel` counts from 1 and is not checked, so callers with a zero-based index pass c + 1.
const char* channel_name(int channel) {
    static const char* const names[Nchannels] = {"channel 1 (red)", "channel 2 (green)", "channel 3 (blue)",
                                                 "channel 4 (mean)"};
    return names[channel - 1];
}

Params read_params(const std::string& path) {
    std::FILE* in = open_run_file(path);
    // One byte more than the limit, so that a file of exactly `longest_file` bytes can be told
    // from a longer one.
    std::string text(longest_file + 1, '\0');
    std::size_t got = std::fread(text.data(), 1, text.size(), in);
    bool broken = std::ferror(in) != 0;
    // Taken before fclose, which may change errno.
    int saved = errno;
    std::fclose(in);
    if (broken) fail("cannot read %s: %s", path.c_str(), std::strerror(saved != 0 ? saved : EIO));
    if (got > longest_file)
        fail("%s: longer than %zu bytes: not a vign_params.dat of shadecurve", path.c_str(), longest_file);
    // Drops the unused zero bytes, which would otherwise be parsed as a last line without an end.
    text.resize(got);
    return parse_params(path, text);
}

Params parse_params(const std::string& name, const std::string& text) {
    Params params;
    params.file = name;
    const char* file = name.c_str();
    if (text.empty()) fail("%s is empty: no shadecurve result in it", file);

    // The views point into `text`, so nothing is copied and column offsets carry straight over to
    // the messages.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            fail("%s line %zu has no line end: the file is cut short", file, lines.size() + 1);
        std::string_view line = rest.substr(0, end);
        // Line ends of CR LF are accepted; a CR left in place would fail the exact width checks.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(end + 1);
        if (lines.size() > 1 + Nchannels)
            fail("%s line %zu: more than %d lines: not a vign_params.dat of shadecurve", file, lines.size(),
                 1 + Nchannels);
    }

    // Header: Npoly in I4, then the three offsets.
    std::string_view header = lines[0];
    if (header.size() != files::header_columns)
        fail("%s line 1: %zu characters, %d expected (Npoly in %zu columns and three offsets in %zu each)", file,
             header.size(), files::header_columns, npoly_width, field);
    std::string_view npoly_text = header.substr(0, npoly_width);
    // Npoly is right-aligned: "  12" gives 12, while "12  " fails on its trailing blanks. With so
    // few columns the sum cannot overflow an int.
    std::size_t digits = npoly_text.find_first_not_of(' ');
    int Npoly = 0;
    bool number = digits != std::string_view::npos;
    for (std::size_t i = digits; number && i < npoly_width; ++i) {
        if (npoly_text[i] < '0' || npoly_text[i] > '9') number = false;
        else Npoly = Npoly * 10 + (npoly_text[i] - '0');
    }
    if (!number) fail("%s line 1, columns 1-4: \"%s\" is not a number of coefficients", file, show(npoly_text).c_str());
    if (Npoly < 1 || Npoly > Ncoef_max)
        fail("%s line 1: Npoly %d: shadecurve fits 1 to %d coefficients%s", file, Npoly, Ncoef_max,
             Npoly == 0 ? " (a run with Npoly 0 stops before any fit)" : "");
    params.Npoly = Npoly;
    for (int p = 0; p < 3; ++p) {
        // For p = 1 this is 4 + 15 = 19, reported as columns 20-34 because messages count from 1.
        std::size_t at = npoly_width + static_cast<std::size_t>(p) * field;
        if (!read_field(header.substr(at, field), params.offset[p]))
            fail("%s line 1, columns %zu-%zu: \"%s\" is not a number", file, at + 1, at + field,
                 show(header.substr(at, field)).c_str());
        if (!std::isfinite(params.offset[p]))
            fail("%s line 1: the offset of %s is %s: the measurements gave no usable total; no profile is "
                 "written from it", file, channel_name(p + 1), std::isnan(params.offset[p]) ? "NaN" : "infinite");
    }

    // With Npoly 5 a channel line must be exactly 75 characters; that keeps each substr below
    // within the line.
    std::size_t width = static_cast<std::size_t>(Npoly) * field;
    // The lines there are come first: a damaged line says more than the
    // count of lines of a file cut short.
    int channel_lines = static_cast<int>(lines.size()) - 1;
    for (int c = 0; c < channel_lines; ++c) {
        std::string_view line = lines[static_cast<std::size_t>(c) + 1];
        int number_of_line = c + 2;
        if (line.size() != width)
            fail("%s line %d, %s: %zu characters, %zu expected for %d coefficients of %zu columns", file,
                 number_of_line, channel_name(c + 1), line.size(), width, Npoly, field);
        // Stays true only while every coefficient equals zero; a negative zero counts as zero too.
        bool zeros = true;
        for (int k = 0; k < Npoly; ++k) {
            std::size_t at = static_cast<std::size_t>(k) * field;
            double& value = params.coef[c][k];
            if (!read_field(line.substr(at, field), value))
                fail("%s line %d, %s, columns %zu-%zu: \"%s\" is not a number", file, number_of_line,
                     channel_name(c + 1), at + 1, at + field, show(line.substr(at, field)).c_str());
            if (!std::isfinite(value))
                fail("%s line %d: coefficient %d of %s is %s: the fit failed; no profile is written from it", file,
                     number_of_line, k + 1, channel_name(c + 1), std::isnan(value) ? "NaN" : "infinite");
            zeros = zeros && value == 0;
        }
        params.fitted[c] = !zeros;
    }

    // `channel_lines` is below Nchannels here, so adding 1 names the first channel without a line.
    if (channel_lines < Nchannels)
        fail("%s holds %d of the %d channel lines: the shadecurve run stopped before %s (a singular fit); "
             "no profile is written from it", file, channel_lines, Nchannels, channel_name(channel_lines + 1));

    // shadecurve holds the odd powers at exactly zero in an even-powers
    // fit; a fit of all powers never lands on an exact zero.
    params.evenonly = Npoly > 1;
    // The index k is the power of r, so the loop visits r, r^3 and so on. Channels not fitted are
    // passed over, as their zeros say nothing about the kind of fit.
    for (int c = 0; c < Nchannels; ++c)
        for (int k = 1; k < Npoly; k += 2)
            if (params.fitted[c] && params.coef[c][k] != 0) params.evenonly = false;
    return params;
}
