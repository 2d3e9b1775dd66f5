#include "blurmap-page/page_writer.h"

#include "blurmap-page/list_text.h"
#include "blurmap-page/page_template.h"
#include "blurmap/optics.h"
#include "common/report.h"
#include "common/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The cells with the highest advantage above -1, as best.dat prints it.
struct BestCells {
    int first = -1;   // the first of them, row by row and column by column
    int count = 0;
    double value = -1;
    int lens = -1;    // the lens that wins all of them, or -1 if they differ
};

BestCells best_cells(const Run& run) {
    const MatrixText& best = run.matrix[static_cast<int>(Matrix::best)];
    std::vector<double> values(Ncells);
    BestCells cells;
    for (int k = 0; k < Ncells; ++k) {
        values[static_cast<size_t>(k)] = std::strtod(std::string(best.at(k)).c_str(), nullptr);
        if (values[static_cast<size_t>(k)] > cells.value) {
            cells.value = values[static_cast<size_t>(k)];
            cells.first = k;
        }
    }
    if (cells.first < 0) return cells;
    cells.lens = run.id[static_cast<size_t>(cells.first)];
    for (int k = cells.first; k < Ncells; ++k) {
        if (values[static_cast<size_t>(k)] != cells.value) continue;
        ++cells.count;
        if (run.id[static_cast<size_t>(k)] != cells.lens) cells.lens = -1;
    }
    return cells;
}

// A line of blurmap's standard output as the page shows it: without the
// blank lines and the indent around it.
std::string bare(const std::string& line) {
    size_t begin = line.find_first_not_of("\n "), end = line.find_last_not_of('\n');
    return begin == std::string::npos ? "" : line.substr(begin, end - begin + 1);
}

// The summary of the run.  blurmap names the cell of the highest advantage
// before it is rounded; the files hold it to three decimals, so when
// several cells print the same highest value the page cannot tell from the
// files which one blurmap named: it gives the first, how many tie, and the
// lens that wins them all (-1 when they differ), and blurmap's own line
// only where one cell prints the highest value.
std::string summary_json(const Run& run) {
    BestCells cells = best_cells(run);
    if (cells.first < 0) return "{\"line\":" + json_string(bare(no_advantage_line)) + "}";
    int row = cells.first / Ngrid, col = cells.first % Ngrid;
    std::string line = "null";
    if (cells.count == 1) {
        const Lens& lens = run.lenses.lenses[cells.lens];
        line = json_string(
            bare(format(summary_line, cells.value, lens.name, lens.focal * 1000, L_of_row(row), S_of_col(col))));
    }
    std::string value(run.matrix[static_cast<int>(Matrix::best)].at(cells.first));
    return format("{\"row\":%d,\"col\":%d,\"ties\":%d,\"lens\":%d,\"value\":", row, col, cells.count,
                  cells.lens) +
           json_string(value) + ",\"line\":" + line + "}";
}

// Each lens as [name, focal length in mm as the page shows them, the line
// of lenses.txt that blurmap reads back as the lens].
std::string lenses_json(const LensList& list) {
    std::string out = "[";
    for (int k = 0; k < list.lens_count; ++k) {
        const Lens& lens = list.lenses[k];
        if (k > 0) out += ',';
        out += '[';
        out += json_string(lens.name);
        out += ',';
        out += json_string(format("%.6g", lens.focal * 1000));
        out += ',';
        out += json_bytes(lens_line(lens));
        out += ']';
    }
    return out + "]";
}

std::string strings_json(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out += ',';
        out += json_string(text);
    }
    return out + "]";
}

// The 300 values of an axis in metres, as the page shows them.
std::string axis_json(double (*axis)(int), const char* pattern) {
    std::string out = "[";
    for (int k = 0; k < Ngrid; ++k) {
        if (k > 0) out += ',';
        out += json_string(format(pattern, axis(k)));
    }
    return out + "]";
}

// A label file as a JSON list of [column, row, text], or null when the run
// has no such file.
template <class Label, class Text>
std::string labels_json(bool present, const std::vector<Label>& labels, Text text) {
    if (!present) return "null";
    std::string out = "[";
    for (const Label& label : labels) {
        if (out.size() > 1) out += ',';
        out += format("[%.1f,%.1f,", label.column, static_cast<double>(label.row));
        out += json_string(text(label));
        out += ']';
    }
    return out + "]";
}

// Appends "key":value to the members of a JSON object being written.
void member(std::string& out, std::string_view key, const std::string& value) {
    out += out.size() > 1 ? ",\"" : "\"";
    out.append(key);
    out += "\":";
    out += value;
}

std::string run_json(const Run& run, const DepthOfField* dof) {
    static const char* const keys[Nmatrix] = {"id", "bokeh", "apert", "dist", "best"};
    std::string out = "{";
    member(out, "version", json_string(LENS_PROFILES_VERSION));
    // The depth of field as given, and in metres to the last bit.
    member(out, "dof", dof != nullptr ? "{\"text\":" + json_string(dof->text) +
                                            ",\"metres\":" + json_string(shortest_text(dof->metres)) + "}"
                                      : "null");
    member(out, "crop", json_string(format("%g", run.lenses.crop_factor)));
    member(out, "crop_text", json_string(shortest_text(run.lenses.crop_factor)));
    member(out, "lenses", lenses_json(run.lenses));
    member(out, "warnings", strings_json(run.warnings));
    member(out, "L", axis_json(L_of_row, "%.3f"));
    member(out, "S", axis_json(S_of_col, "%.2f"));
    for (int k = 0; k < Nmatrix; ++k) member(out, keys[k], json_string(packed_values(run.matrix[k])));
    member(out, "labels", labels_json(run.has_labels, run.labels, [](const RegionLabel& l) { return l.name; }));
    member(out, "fnumbers", labels_json(run.has_fnumbers, run.fnumbers, [](const RowLabel& l) { return l.text; }));
    member(out, "labels_text", run.has_labels ? json_bytes(run.labels_text) : "null");
    member(out, "fnumbers_text", run.has_fnumbers ? json_bytes(run.fnumbers_text) : "null");
    member(out, "summary", summary_json(run));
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

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t k = 0; k < bytes.size(); k += 3) {
        // Three bytes make four characters; "=" pads a last group of one or two.
        const size_t n = std::min<size_t>(3, bytes.size() - k);
        uint32_t group = 0;
        for (size_t b = 0; b < 3; ++b) group = group << 8 | (b < n ? static_cast<unsigned char>(bytes[k + b]) : 0u);
        for (size_t c = 0; c < 4; ++c) out += c <= n ? alphabet[group >> (18 - 6 * c) & 63] : '=';
    }
    return out;
}

std::string json_bytes(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
            out += c;
        } else {
            out += format("\\u%04x", b);
        }
    }
    return out + "\"";
}

std::string page_text(const Run& run, const DepthOfField* dof) {
    std::string page;
    std::string_view html = page_html;
    size_t p = 0;
    // Each marker stands alone in the template and is met once, in order.
    for (auto [marker, text] : {std::pair<std::string_view, std::string>{"@STYLE@", std::string(page_css)},
                                {"@RUN@", run_json(run, dof)},
                                {"@MODULE@", base64(page_module)},
                                {"@SCRIPT@", std::string(page_js)}}) {
        size_t at = html.find(marker, p);
        page.append(html.substr(p, at - p));
        page += text;
        p = at + marker.size();
    }
    page.append(html.substr(p));
    return page;
}
