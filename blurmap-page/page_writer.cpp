#include "blurmap-page/page_writer.h"

#include "blurmap-page/page_template.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// printf into a std::string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// The grid's axes as blurmap lays them: L of row i and S of column j, in
// metres, equal ratio steps from 0.1 m to 3.16 m and from 1 m to 100 m.
double L_of_row(int i) { return 0.1 * std::pow(10.0, (i / 299.0) * 1.4996870826184039); }
double S_of_col(int j) { return std::pow(10.0, (j / 299.0) * 2); }

// Length of the UTF-8 sequence at the start of `s`, 0 when it is not a
// valid one (overlong forms, surrogates and code points past U+10FFFF
// included).
size_t utf8_length(std::string_view s) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    auto follows = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    unsigned char c = byte(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2)) return 0;
        if (c == 0xE0 && byte(1) < 0xA0) return 0;
        if (c == 0xED && byte(1) >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3)) return 0;
        if (c == 0xF0 && byte(1) < 0x90) return 0;
        if (c == 0xF4 && byte(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

struct BestCell {
    int row = -1, col = -1;
    double value = -1;
};

// The cell that blurmap's summary line names: the first highest advantage
// above -1, row by row and column by column, as best.dat prints it.
BestCell best_cell(const MatrixText& best) {
    BestCell cell;
    for (int k = 0; k < Ncells; ++k) {
        double value = std::strtod(std::string(best.at(k)).c_str(), nullptr);
        if (value > cell.value) cell = {k / Ngrid, k % Ngrid, value};
    }
    return cell;
}

// The summary line of the run, in blurmap's own words and figures.
std::string summary_json(const Run& run) {
    BestCell cell = best_cell(run.matrix[static_cast<int>(Matrix::best)]);
    if (cell.row < 0)
        return "{\"text\":" + json_string("No bokeh advantage anywhere: no cell has two lenses that give DOF_min.") + "}";
    int k = cell.row * Ngrid + cell.col;
    int32_t id = run.id[static_cast<size_t>(k)];
    std::string text;
    if (id >= 0) {
        const Lens& lens = run.lenses.lenses[id];
        text = format("The best bokeh advantage =%7.3f for the lens %s (f=%3.0f) at L=%6.3f, S=%6.1f", cell.value,
                      lens.name, lens.focal * 1000, L_of_row(cell.row), S_of_col(cell.col));
    } else {
        text = format("The best bokeh advantage =%7.3f at L=%6.3f, S=%6.1f", cell.value, L_of_row(cell.row),
                      S_of_col(cell.col));
    }
    std::string value(run.matrix[static_cast<int>(Matrix::best)].at(k));
    return format("{\"row\":%d,\"col\":%d,\"value\":", cell.row, cell.col) + json_string(value) +
           ",\"text\":" + json_string(text) + "}";
}

std::string lenses_json(const LensList& list) {
    std::string out = "[";
    for (int k = 0; k < list.lens_count; ++k) {
        const Lens& lens = list.lenses[k];
        if (k > 0) out += ',';
        out += '[';
        out += json_string(lens.name);
        out += ',';
        out += json_string(format("%.6g", lens.focal * 1000));
        out += ']';
    }
    return out + "]";
}

std::string axes_json() {
    std::string L = "[", S = "[";
    for (int k = 0; k < Ngrid; ++k) {
        const char* sep = k > 0 ? "," : "";
        L += format("%s\"%.3f\"", sep, L_of_row(k));
        S += format("%s\"%.2f\"", sep, S_of_col(k));
    }
    return "\"L\":" + L + "],\"S\":" + S + "]";
}

std::string labels_json(const Run& run) {
    if (!run.has_labels) return "null";
    std::string out = "[";
    for (const RegionLabel& label : run.labels) {
        if (out.size() > 1) out += ',';
        out += format("[%.1f,%.1f,", label.column, label.row) + json_string(label.name) + "]";
    }
    return out + "]";
}

std::string fnumbers_json(const Run& run) {
    if (!run.has_fnumbers) return "null";
    std::string out = "[";
    for (const RowLabel& label : run.fnumbers) {
        if (out.size() > 1) out += ',';
        out += format("[%.1f,%d,", label.column, label.row) + json_string(label.text) + "]";
    }
    return out + "]";
}

std::string run_json(const Run& run, const double* DOF_min) {
    static const char* const keys[Nmatrix] = {"id", "bokeh", "apert", "dist", "best"};
    std::string out = "{\"version\":" + json_string(LENS_PROFILES_VERSION);
    out += ",\"dof\":" + (DOF_min != nullptr ? json_string(format("%g", *DOF_min)) : std::string("null"));
    out += ",\"crop\":" + json_string(format("%g", run.lenses.crop_factor));
    out += ",\"lenses\":" + lenses_json(run.lenses);
    out += "," + axes_json();
    for (int k = 0; k < Nmatrix; ++k)
        out += ",\"" + std::string(keys[k]) + "\":" + json_string(packed_values(run.matrix[k]));
    out += ",\"labels\":" + labels_json(run);
    out += ",\"fnumbers\":" + fnumbers_json(run);
    out += ",\"summary\":" + summary_json(run);
    return out + "}";
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    size_t p = 0;
    while (p < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[p]);
        size_t length = utf8_length(text.substr(p));
        if (length == 0) {
            out += "\\ufffd";
            ++p;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            out += format("\\u%04x", c);
        } else {
            out.append(text.substr(p, length));
        }
        p += length;
    }
    return out + "\"";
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

std::string page_text(const Run& run, const double* DOF_min) {
    std::string page;
    std::string_view html = page_html;
    size_t p = 0;
    // Each marker stands alone in the template and is met once, in order.
    for (auto [marker, text] : {std::pair<std::string_view, std::string>{"@STYLE@", std::string(page_css)},
                                {"@RUN@", run_json(run, DOF_min)},
                                {"@SCRIPT@", std::string(page_js)}}) {
        size_t at = html.find(marker, p);
        page.append(html.substr(p, at - p));
        page += text;
        p = at + marker.size();
    }
    page.append(html.substr(p));
    return page;
}
