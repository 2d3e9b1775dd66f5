/*
 * Judges lens lines from two sides. For a list already accepted, the sscanf of each line is
 * repeated, and the place where each conversion stopped is compared with the end of its
 * blank-separated field; a difference becomes a warning. For a lens or crop factor typed on the
 * page, the texts are held to strict rules before any line is made of them, and the first broken
 * rule gives the message.
 */
#include "blurmap-page/lens_rules.h"

#include "blurmap/lens_list.h"
#include "common/option_values.h"
#include "common/report.h"

#include <cstring>

namespace {

// blurmap's read of a line: at most 254 characters, the line end included.
constexpr int line_size = 255;

// The characters that sscanf skips as white space in the C locale; the splitting here must agree
// with it, or the ends compared in warn_line would not match.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

const char* word_end(const char* p) {
    while (*p != '\0' && !is_blank(*p)) ++p;
    return p;
}

std::string text(const char* begin, const char* end) { return std::string(begin, static_cast<size_t>(end - begin)); }

const char* const number_names[3] = {"focal length", "widest f-number", "narrowest f-number"};

// The warnings of one lens line (its line end included), read by blurmap
// as "%s %lf %lf %lf" and numbered `line_no`, lens number `lens`.
void warn_line(const char* line, long long line_no, int lens, std::vector<std::string>& out) {
    // As large as the longest line, so that the %s without a width cannot overrun it; `line` must
    // therefore come from a buffer of line_size.
    char name[line_size];
    double values[3];
    int ends[4] = {0, 0, 0, 0};  // where the name and each number end
    // The %n conversions are not counted in the result, so 4 means that the name and all three
    // numbers were read and all four ends are set.
    int fields = std::sscanf(line, "%s%n %lf%n %lf%n %lf%n", name, &ends[0], &values[0], &ends[1], &values[1],
                             &ends[2], &values[2], &ends[3]);
    const std::string at = format("lenses.txt line %lld: ", line_no);
    // EOF comes when the line runs out before the first conversion, that is, when it holds nothing
    // but blanks.
    if (fields == EOF) {
        out.push_back(at + format("a blank line, which blurmap reads as lens number %d, a lens without name or "
                                  "numbers that never wins",
                                  lens));
        return;
    }
    if (fields < 4) return;  // refused by the reader
    // A number ends where its form ends, not at the next blank: the rest of
    // its field is where the next conversion begins.
    for (int k = 0; k < 3; ++k) {
        // In "Zoom 70-200 2.8 22" the first number stops after 70, so the field "70-200" is
        // reported; the second begins at once with -200, which ends with its field and is reported
        // below as not above 0; the third is 2.8, and 22 is left over as a fifth field.
        const char* start = skip_blanks(line + ends[k]);
        const char* read_end = line + ends[k + 1];
        const char* field_end = word_end(start);
        if (read_end < field_end) {
            out.push_back(at + format("\"%s\" is read as %g, and \"%s\" %s", text(start, field_end).c_str(), values[k],
                                      text(read_end, field_end).c_str(),
                                      k < 2 ? "as the next field" : "is not read"));
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (values[k] <= 0) out.push_back(at + format("a %s of %g, which no lens has", number_names[k], values[k]));
    }
    // Compared only when both are above 0, since a value that is not has had its own warning.
    if (values[1] > 0 && values[2] > 0 && values[1] > values[2]) {
        out.push_back(at + format("the widest f-number, %g, is above the narrowest, %g", values[1], values[2]));
    }
    // Skips first what is left of the third number's field, which the loop above has reported. A
    // "#" after it is taken as a remark and gives no warning.
    const char* rest = skip_blanks(word_end(line + ends[3]));
    if (*rest != '\0' && *rest != '#') {
        out.push_back(at + format("a fifth field, \"%s\", is not read: blurmap takes one crop factor, on line 1, "
                                  "for every lens",
                                  text(rest, word_end(rest)).c_str()));
    }
}

}  // namespace

std::vector<std::string> lens_warnings(std::FILE* in) {
    std::vector<std::string> out;
    std::rewind(in);
    char line[line_size];
    long long line_no = 0;
    int lenses = 0;
    while (lenses < Nlens_max && std::fgets(line, line_size, in) != nullptr) {
        ++line_no;
        if (line_no == 1 || line[0] == '#') continue;
        warn_line(line, line_no, lenses, out);
        ++lenses;
    }
    return out;
}

std::string check_new_lens(std::string_view name, std::string_view focal, std::string_view widest,
                           std::string_view narrowest) {
    if (name.empty()) return "a lens needs a name";
    for (char c : name) {
        if (is_blank(c)) return "a name is one word, without blanks";
    }
    // The array also holds the terminating zero, so 19 bytes pass and 20 do not.
    if (name.size() >= sizeof(Lens::name)) return "a name of at most 19 characters (bytes: é counts two)";
    if (name[0] == '#') return "a name may not begin with #, which makes the line a comment";
    const std::string_view fields[3] = {focal, widest, narrowest};
    double values[3];
    for (int k = 0; k < 3; ++k) {
        if (!read_real(fields[k], values[k])) {
            return format("the %s is a number such as %s, written in full", number_names[k],
                          k == 0 ? "85 (millimetres)" : k == 1 ? "1.8" : "22");
        }
        if (values[k] <= 0) return format("the %s must be above 0", number_names[k]);
    }
    if (values[1] > values[2]) return "the widest f-number is the smaller number: at most the narrowest";
    return "";
}

bool read_crop_factor(std::string_view text, double& crop) {
    double value;
    // Written as a negation so that a NaN, for which every comparison is false, would be refused
    // too.
    if (!read_real(text, value) || !(value > 0)) return false;
    crop = value;
    return true;
}
