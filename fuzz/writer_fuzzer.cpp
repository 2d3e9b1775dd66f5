// Formatted output: integers, doubles of every bit pattern and strings
// through I, A and 1PE edit descriptors, written to a unit connected to a
// file and read back.  Byte 0 chooses the format:
//
//   0  (I4,3(1PE15.7))                    the header of vign_params.dat
//   1  (A,I3,A,1PE12.5,A,100(1PE15.7))    a report line
//   2  (100(1PE15.7))                     a coefficient record
//   3  (Iu,r(1PEw.d))                     widths from the input
//
// and the rest of the input supplies the widths, the item counts (enough
// for the format to be re-entered on further lines) and the items.  Every
// line is compared with the same items laid out here from the documented
// rules: E fields from 23 significant digits printed by snprintf, then the
// round-half-up step on that digit string; I fields from snprintf("%*d").

#include "harness.h"
#include "records_harness.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A field of the expected line: its text, or for an infinity in a field of
// eight columns or fewer, whose form is not laid down, only its width.
struct Field {
    std::string text;
    bool any_text;
};

std::string fit(const std::string& text, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

// Iw: the integer as "%*d" gives it, asterisks when it needs more than w.
Field i_field(std::int32_t v, int w) {
    char text[32];
    std::snprintf(text, sizeof text, "%*d", w, v);
    return {fit(text, w), false};
}

// 1PEw.d, for d up to 22 (so that the digit D(d+2) the rounding looks at
// is one of the 23).
Field e_field(double x, int w, int d) {
    if (std::isnan(x)) return {fit("NaN", w), false};
    if (std::isinf(x)) {
        if (w <= 8) return {std::string(static_cast<std::size_t>(w), '?'), true};
        return {fit(x < 0 ? "-Infinity" : "+Infinity", w), false};
    }
    // 23 significant digits, correctly rounded: "D.DDD...De+XX".
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.22e", std::fabs(x));
    std::string digits = std::string(1, printed[0]) + std::string(printed + 2, 22);
    int exponent = std::atoi(printed + 25);
    // Keep d + 1 digits, adding one when the next digit is 5 or more.
    const auto kept = static_cast<std::size_t>(d + 1);
    std::string mantissa = digits.substr(0, kept);
    if (kept < digits.size() && digits[kept] >= '5') {
        std::size_t i = kept;
        while (i > 0 && mantissa[i - 1] == '9') mantissa[--i] = '0';
        if (i > 0) {
            ++mantissa[i - 1];
        } else {
            mantissa.assign(kept, '0');
            mantissa[0] = '1';
            ++exponent;
        }
    }
    std::string text = std::signbit(x) ? "-" : "";
    text += mantissa.substr(0, 1) + "." + mantissa.substr(1);
    const int magnitude = std::abs(exponent);
    char field[16];
    if (magnitude <= 99) {
        std::snprintf(field, sizeof field, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
    } else {
        std::snprintf(field, sizeof field, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
    }
    return {fit(text + field, w), false};
}

struct Case {
    std::string format;
    std::vector<OutItem> items;
    std::vector<Field> expected;  // fields and line feeds ("\n", as a field)
};

// Storage for the items of one input: they must outlive the statement.
std::int32_t integer;
std::vector<double> reals;
std::string texts[3];

void add_reals(Case& c, fuzz::Bytes& b, std::size_t n, std::size_t per_line, int w, int d) {
    reals.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        reals[i] = fuzz::take_f64(b);
        // Items left at the end of the format: a new line, and the walk
        // resumes at the format's last group.
        if (i > 0 && i % per_line == 0) c.expected.push_back({"\n", false});
        c.expected.push_back(e_field(reals[i], w, d));
    }
    if (n > 0) c.items.push_back(out_items(reals.data(), n));
}

Case make_case(fuzz::Bytes& b) {
    Case c;
    const unsigned choice = fuzz::take_u8(b) % 4;
    if (choice == 0) {
        c.format = "(I4,3(1PE15.7))";
        integer = static_cast<std::int32_t>(fuzz::take_u32(b));
        c.items.push_back(out_item(integer));
        c.expected.push_back(i_field(integer, 4));
        add_reals(c, b, fuzz::take_u8(b) % 12, 3, 15, 7);
    } else if (choice == 1) {
        c.format = "(A,I3,A,1PE12.5,A,100(1PE15.7))";
        for (std::string& t : texts) {
            const std::size_t n = fuzz::take_u8(b) % 16;
            t.clear();
            for (std::size_t i = 0; i < n; ++i) t += static_cast<char>(fuzz::take_u8(b));
        }
        integer = static_cast<std::int32_t>(fuzz::take_u32(b));
        // The chi-square and the coefficients after it share the storage.
        const std::size_t n = fuzz::take_u8(b) % 131;
        reals.resize(n + 1);
        for (double& x : reals) x = fuzz::take_f64(b);
        c.items = {out_text(texts[0].data(), texts[0].size()), out_item(integer),
                   out_text(texts[1].data(), texts[1].size()), out_item(reals[0]),
                   out_text(texts[2].data(), texts[2].size())};
        if (n > 0) c.items.push_back(out_items(reals.data() + 1, n));
        c.expected = {{texts[0], false}, i_field(integer, 3), {texts[1], false},
                      e_field(reals[0], 12, 5), {texts[2], false}};
        for (std::size_t i = 0; i < n; ++i) {
            // Past the hundredth coefficient the walk resumes at 100(1PE15.7).
            if (i > 0 && i % 100 == 0) c.expected.push_back({"\n", false});
            c.expected.push_back(e_field(reals[i + 1], 15, 7));
        }
    } else if (choice == 2) {
        c.format = "(100(1PE15.7))";
        add_reals(c, b, fuzz::take_u8(b) % 251, 100, 15, 7);
    } else {
        const int u = fuzz::take_u8(b) % 12 + 1;
        const int r = fuzz::take_u8(b) % 8 + 1;
        const int w = fuzz::take_u8(b) % 45 + 1;
        const int d = fuzz::take_u8(b) % 23;
        c.format = "(I" + std::to_string(u) + "," + std::to_string(r) + "(1PE" + std::to_string(w) +
                   "." + std::to_string(d) + "))";
        integer = static_cast<std::int32_t>(fuzz::take_u32(b));
        c.items.push_back(out_item(integer));
        c.expected.push_back(i_field(integer, u));
        add_reals(c, b, fuzz::take_u8(b) % static_cast<unsigned>(3 * r + 1), static_cast<std::size_t>(r), w, d);
    }
    return c;
}

std::string read_back(const std::string& path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fuzz::finding("cannot read back %s", path.c_str());
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes b{data, size};
    const Case c = make_case(b);
    // The same file every time: each open and first write must cut away
    // whatever the previous input left in it.
    static const std::string path = fuzz::scratch_file("out.dat");
    const int status = fuzz::run_statements([&] {
        open_unit({85, 2, false}, path.data(), path.size(), OpenStatus::none);
        write_formatted({86, 2, false}, c.format.c_str(), c.items.data(), c.items.size());
        close_unit({116, 2, false});
    });
    if (status != -1) fuzz::finding("%s ended the run with status %d", c.format.c_str(), status);

    const std::string got = read_back(path);
    std::size_t at = 0;
    for (std::size_t f = 0; f < c.expected.size(); ++f) {
        const Field& field = c.expected[f];
        const std::string part = got.substr(at, field.text.size());
        if (field.any_text ? part.size() != field.text.size() : part != field.text) {
            fuzz::finding("%s field %zu: \"%s\", expected \"%s\"", c.format.c_str(), f + 1,
                          fuzz::shown(part.data(), part.size()).c_str(),
                          fuzz::shown(field.text.data(), field.text.size()).c_str());
        }
        at += field.text.size();
    }
    if (got.substr(at) != "\n") {
        fuzz::finding("%s: \"%s\" after the last field, expected a line feed", c.format.c_str(),
                      fuzz::shown(got.data() + at, got.size() - at).c_str());
    }
    return 0;
}
