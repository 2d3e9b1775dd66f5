// Free-form input from a file, as shadecurve reads its measurement records:
// the input is the file, opened with status "old" and read seven doubles a
// statement, with an end-of-file branch, until its end.  Inputs longer than
// the unit's 8192-byte input buffer put values and CR LF line ends across
// its refills.
//
// Whatever the file holds, the reader's gather buffer stays within its
// bound: a value's text never makes memory grow.
//
// Files of plain values (digits, points, E exponents and signs that strtod
// takes whole) separated by blanks and LF or CR LF line ends are checked
// against an independent reading of the records: each statement takes
// values over as many lines as it needs, and the rest of the line of its
// seventh value is skipped.

#include "harness.h"
#include "records_harness.h"

#include "shadecurve/records/internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int per_record = 7;
constexpr double untouched = -99.0;

struct Record {
    bool end_of_file;
    double v[per_record];
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void write_input(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fuzz::finding("cannot create %s", path.c_str());
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done <= 0) fuzz::finding("cannot write %s", path.c_str());
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    close(fd);
}

// The records of a file of plain values, or false when the file holds
// anything else.
bool expected_records(const char* text, std::size_t size, std::vector<Record>& records) {
    struct Line {
        std::vector<double> values;
        bool has_line_feed;
    };
    std::vector<Line> lines;
    std::size_t i = 0;
    while (i < size) {
        Line line{{}, false};
        for (;;) {
            if (i == size) break;
            const char c = text[i];
            if (c == '\n' || (c == '\r' && i + 1 < size && text[i + 1] == '\n')) {
                i += c == '\n' ? 1 : 2;
                line.has_line_feed = true;
                break;
            }
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < size && std::strchr("0123456789.eE+-", text[j]) != nullptr && text[j] != '\0') ++j;
            if (j == i) return false;
            const std::string token(text + i, j - i);
            char* end = nullptr;
            const double x = std::strtod(token.c_str(), &end);
            if (end != token.c_str() + token.size()) return false;
            line.values.push_back(x);
            i = j;
        }
        lines.push_back(line);
    }
    std::size_t at = 0;  // the line where the next statement starts
    for (;;) {
        Record r{false, {}};
        for (double& v : r.v) v = untouched;
        int filled = 0;
        while (filled < per_record && at < lines.size()) {
            const Line& line = lines[at];
            std::size_t k = 0;
            while (filled < per_record && k < line.values.size()) r.v[filled++] = line.values[k++];
            if (filled == per_record && k < line.values.size() && !line.has_line_feed) {
                // Text after the seventh value, and the file ends without a
                // line feed: the skip of that text meets the end of file.
                r.end_of_file = true;
                records.push_back(r);
                return true;
            }
            ++at;
        }
        r.end_of_file = filled < per_record;
        records.push_back(r);
        if (r.end_of_file) return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_file("records.dat");
    write_input(path, data, size);

    // Every complete statement leaves its source at the start of a later
    // line, so a file of n bytes holds at most n + 1 of them.
    const std::size_t limit = size + 2;
    std::vector<Record> got;
    const int status = fuzz::run_statements([&] {
        open_unit({54, 1, false}, path.data(), path.size(), OpenStatus::old);
        for (;;) {
            Record r{false, {}};
            for (double& v : r.v) v = untouched;
            // As the driver lists them: r, then the two triples.
            InItem items[] = {in_item(r.v[0]), in_items(r.v + 1, 3), in_items(r.v + 4, 3)};
            r.end_of_file = read_free_form({57, 1, true}, items, 3) == ReadStatus::end_of_file;
            got.push_back(r);
            if (r.end_of_file) break;
            if (got.size() > limit) {
                fuzz::finding("%zu statements from a file of %zu bytes", got.size(), size);
            }
        }
        close_unit({68, 1, false});
    });
    unlink(path.c_str());
    if (records::gather_capacity() > records::gather_bound) {
        fuzz::finding("gather buffer of %zu bytes after a file of %zu bytes",
                      records::gather_capacity(), size);
    }

    const char* text = reinterpret_cast<const char*>(data);
    if (status != -1 && status != 2) {
        fuzz::finding("ended with status %d: \"%s\"", status, fuzz::shown(text, size).c_str());
    }
    std::vector<Record> expected;
    if (!expected_records(text, size, expected)) return 0;
    if (status != -1) {
        fuzz::finding("plain values refused: \"%s\"", fuzz::shown(text, size).c_str());
    }
    if (got.size() != expected.size()) {
        fuzz::finding("%zu statements, expected %zu: \"%s\"", got.size(), expected.size(),
                      fuzz::shown(text, size).c_str());
    }
    for (std::size_t s = 0; s < got.size(); ++s) {
        bool same = got[s].end_of_file == expected[s].end_of_file;
        for (int k = 0; k < per_record; ++k) same = same && same_bits(got[s].v[k], expected[s].v[k]);
        if (!same) {
            fuzz::finding("statement %zu: eof %d, %.17g ... %.17g; expected eof %d, %.17g ... %.17g: \"%s\"",
                          s + 1, got[s].end_of_file, got[s].v[0], got[s].v[6],
                          expected[s].end_of_file, expected[s].v[0], expected[s].v[6],
                          fuzz::shown(text, size).c_str());
        }
    }
    return 0;
}
