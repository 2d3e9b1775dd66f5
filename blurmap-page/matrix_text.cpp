#include "blurmap-page/matrix_text.h"

#include "common/report.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the value that printf's "%d" or "%.Nf" writes at the start of
// `text`, 0 when there is none. A "%f" value ends after exactly its
// decimals: that is where a touching value begins. Infinities and NaN carry
// no point; printf writes them "inf", "-inf", "nan" or "-nan".
size_t value_length(std::string_view text, int decimals) {
    size_t p = !text.empty() && text[0] == '-' ? 1 : 0;
    if (decimals >= 0) {
        std::string_view word = text.substr(p, 3);
        if (word == "nan" || word == "inf") return p + 3;
    }
    size_t digits = p;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits == p) return 0;
    if (decimals < 0) return digits;
    if (digits >= text.size() || text[digits] != '.') return 0;
    size_t end = digits + 1 + static_cast<size_t>(decimals);
    if (end > text.size()) return 0;
    for (size_t k = digits + 1; k < end; ++k)
        if (!is_digit(text[k])) return 0;
    return end;
}

}  // namespace

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t p = 0;
    while (p < text.size()) {
        size_t end = text.find('\n', p);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(p, end - p));
        p = end + 1;
    }
    return lines;
}

const MatrixForm& field_form(Matrix matrix) { return matrix_forms[static_cast<int>(matrix)]; }

RowFault split_row(std::string_view line, const MatrixForm& form, size_t base, Field* fields) {
    const size_t width = static_cast<size_t>(form.width);
    size_t p = 0;
    int k = 0;
    while (p < line.size()) {
        if (k == Ngrid) return {RowFault::too_many, k};
        size_t blanks = 0;
        while (p + blanks < line.size() && line[p + blanks] == ' ') ++blanks;
        size_t length = value_length(line.substr(p + blanks), form.decimals);
        // printf pads a value on the left to the width and no further.
        size_t padding = length < width ? width - length : 0;
        if (length == 0 || blanks != padding) return {RowFault::bad_field, k};
        fields[k] = Field{static_cast<uint32_t>(base + p + blanks), static_cast<uint32_t>(length)};
        ++k;
        p += blanks + length;
    }
    if (k < Ngrid) return {RowFault::too_few, k};
    return {RowFault::none, k};
}

MatrixFault split_matrix(const MatrixForm& form, MatrixText& m) {
    const std::vector<std::string_view> lines = lines_of(m.text);
    MatrixFault fault{lines.size(), 0, {RowFault::none, 0}};
    if (lines.size() != Ngrid) return fault;
    m.fields.resize(Ncells);
    for (int i = 0; i < Ngrid; ++i) {
        const std::string_view line = lines[static_cast<size_t>(i)];
        fault.row = i;
        fault.fault = split_row(line, form, static_cast<size_t>(line.data() - m.text.data()),
                                &m.fields[static_cast<size_t>(i * Ngrid)]);
        if (fault.fault.kind != RowFault::none) return fault;
    }
    return fault;
}

std::string packed_values(const MatrixText& matrix) {
    std::string out;
    int k = 0;
    while (k < Ncells) {
        std::string_view value = matrix.at(k);
        int n = 1;
        while (k + n < Ncells && matrix.at(k + n) == value) ++n;
        if (!out.empty()) out += ' ';
        out.append(value);
        if (n > 1) out += format("*%d", n);
        k += n;
    }
    return out;
}
