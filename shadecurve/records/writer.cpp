// Free-form output of a string and formatted output through the edit
// descriptors Iw, A, kP and Ew.d with groups.  A write statement assembles
// its whole record first and hands it to the unit once, so a refused format
// or item writes nothing.

#include "shadecurve/records/internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace records {

namespace {

enum class Edit : unsigned char { open, close, outer_close, scale, integer, text, real };

struct Node {
    Edit edit;
    int repeat;  // open: the group's repeat count
    int w;       // integer, real: field width
    int d;       // real: digits after the point
    int k;       // scale: the scale factor
};

// The program's formats have at most a dozen descriptors and two levels.
constexpr std::size_t max_nodes = 64;
constexpr int max_depth = 8;
// Widths, counts and factors above this are taken for a mistyped format.
constexpr int max_number = 99999;
// Digits after the point in an E field: keeps the digit buffer fixed.
constexpr int max_fraction = 100;

struct Format {
    Node nodes[max_nodes];
    std::size_t count;
    std::size_t reversion;  // where the walk resumes when items remain
};

struct Parser {
    const char* p;
    Format& f;
    int depth;
    bool ok;
};

void skip_blanks(Parser& ps) {
    while (*ps.p == ' ') ++ps.p;
}

// Reads an unsigned number; returns -1 when there is none.
int number(Parser& ps) {
    skip_blanks(ps);
    if (*ps.p < '0' || *ps.p > '9') return -1;
    int v = 0;
    while (*ps.p >= '0' && *ps.p <= '9') {
        v = v * 10 + (*ps.p++ - '0');
        if (v > max_number) {
            ps.ok = false;
            return -1;
        }
    }
    return v;
}

void add(Parser& ps, Node n) {
    if (ps.f.count == max_nodes) {
        ps.ok = false;
        return;
    }
    ps.f.nodes[ps.f.count++] = n;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void parse_list(Parser& ps);

// One item of a list: n(...), kP, Iw, A or Ew.d.  A scale factor may stand
// directly before the next descriptor ("1PE15.7").
void parse_item(Parser& ps) {
    skip_blanks(ps);
    const bool negative = *ps.p == '-';
    const bool sign = negative || *ps.p == '+';
    if (sign) ++ps.p;
    int n = number(ps);
    skip_blanks(ps);
    const char c = upper(*ps.p);
    if (sign && (c != 'P' || n < 0)) {
        ps.ok = false;  // only a scale factor may be signed
        return;
    }
    if (c == '(') {
        ++ps.p;
        if (n == 0 || ++ps.depth > max_depth) {
            ps.ok = false;
            return;
        }
        if (ps.depth == 1) ps.f.reversion = ps.f.count;
        add(ps, {Edit::open, n < 0 ? 1 : n, 0, 0, 0});
        parse_list(ps);
        skip_blanks(ps);
        if (*ps.p != ')') {
            ps.ok = false;
            return;
        }
        ++ps.p;
        --ps.depth;
        add(ps, {Edit::close, 0, 0, 0, 0});
    } else if (c == 'P' && n >= 0) {
        ++ps.p;
        add(ps, {Edit::scale, 0, 0, 0, negative ? -n : n});
        skip_blanks(ps);
        if (*ps.p != ',' && *ps.p != ')') parse_item(ps);
    } else if (n >= 0) {
        ps.ok = false;  // a repeat count belongs before a group only
    } else if (c == 'I') {
        ++ps.p;
        int w = number(ps);
        if (w < 0) ps.ok = false;
        add(ps, {Edit::integer, 0, w, 0, 0});
    } else if (c == 'A') {
        ++ps.p;
        add(ps, {Edit::text, 0, 0, 0, 0});
    } else if (c == 'E') {
        ++ps.p;
        int w = number(ps);
        skip_blanks(ps);
        int d = *ps.p == '.' ? (++ps.p, number(ps)) : -1;
        if (w < 0 || d < 0 || d > max_fraction) ps.ok = false;
        add(ps, {Edit::real, 0, w, d, 0});
    } else {
        ps.ok = false;
    }
}

void parse_list(Parser& ps) {
    skip_blanks(ps);
    if (*ps.p == ')') return;
    for (;;) {
        parse_item(ps);
        if (!ps.ok) return;
        skip_blanks(ps);
        if (*ps.p != ',') return;
        ++ps.p;
    }
}

bool parse(const char* text, Format& f) {
    f.count = 0;
    f.reversion = 0;
    Parser ps{text, f, 0, true};
    skip_blanks(ps);
    if (*ps.p != '(') return false;
    ++ps.p;
    add(ps, {Edit::open, 1, 0, 0, 0});
    parse_list(ps);
    skip_blanks(ps);
    if (!ps.ok || *ps.p != ')') return false;
    ++ps.p;
    skip_blanks(ps);
    if (*ps.p != '\0') return false;
    add(ps, {Edit::outer_close, 0, 0, 0, 0});
    return ps.ok;
}

// The line being assembled by the current write statement.
TextBuffer record{nullptr, 0, 0};

// Right-justifies the n characters of text in a field of w columns; a text
// longer than the field gives w asterisks.  The only place where a field
// overflows.
void put_field(TextBuffer& b, const char* text, std::size_t n, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (n > width) {
        append_fill(b, '*', width);
        return;
    }
    append_fill(b, ' ', width - n);
    append(b, text, n);
}

// Iw: the decimal digits, "-" before them when negative; I0 takes the width
// the number needs.
void put_integer(TextBuffer& b, std::int32_t v, int w) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    std::int64_t m = v;
    const bool negative = m < 0;
    if (negative) m = -m;
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative) *--p = '-';
    const auto n = static_cast<std::size_t>(end - p);
    put_field(b, p, n, w == 0 ? static_cast<int>(n) : w);
}

// NaN and the infinities in a field of w columns: "Infinity" with its sign
// where it fits, shorter forms in narrower fields.
void put_special(TextBuffer& b, double x, int w) {
    if (std::isnan(x)) {
        put_field(b, "NaN", 3, w);
        return;
    }
    const bool negative = x < 0;
    if (w >= 9) {
        put_field(b, negative ? "-Infinity" : "+Infinity", 9, w);
    } else if (w == 8 && !negative) {
        put_field(b, "Infinity", 8, w);
    } else if (w >= 4) {
        put_field(b, negative ? "-Inf" : "+Inf", 4, w);
    } else {
        put_field(b, negative ? "-Inf" : "Inf", negative ? 4 : 3, w);
    }
}

// kPEw.d of a finite double.  The magnitude is first written with 23
// significant digits, correctly rounded (more when the field asks for more),
// and that digit string is then rounded half up to the digits the field
// keeps: a double that lies just below a half at the kept digit but prints
// as an exact half in 23 digits rounds up, and so does an exact half.
// With k > 0 the mantissa has k digits before the point and d - k + 1
// after; with k <= 0 it is 0., -k zeros and d + k digits.
void put_real(TextBuffer& b, double x, int w, int d, int k) {
    if (!std::isfinite(x)) {
        put_special(b, x, w);
        return;
    }
    const int kept = k > 0 ? d + 1 : d + k;
    if (k <= -d || k > d + 1) {
        append_fill(b, '*', static_cast<std::size_t>(w));
        return;
    }
    // Sign, digit, point, up to max_fraction + 1 further digits, 'e', sign
    // and at most three exponent digits.
    char printed[max_fraction + 16];
    const int precision = kept > 23 ? kept - 1 : 22;
    std::snprintf(printed, sizeof printed, "%+-#31.*e", precision, std::fabs(x));
    char digits[max_fraction + 4];
    const int count = precision + 1;
    digits[0] = printed[1];
    std::memcpy(digits + 1, printed + 3, static_cast<std::size_t>(precision));
    int exponent = std::atoi(printed + 4 + precision);
    if (kept < count && digits[kept] >= '5') {
        int i = kept - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    if (x != 0) exponent = exponent + 1 - k;

    char text[max_fraction + 16];
    std::size_t n = 0;
    if (std::signbit(x)) text[n++] = '-';
    if (k > 0) {
        std::memcpy(text + n, digits, static_cast<std::size_t>(k));
        n += static_cast<std::size_t>(k);
        text[n++] = '.';
        std::memcpy(text + n, digits + k, static_cast<std::size_t>(kept - k));
        n += static_cast<std::size_t>(kept - k);
    } else {
        // The zero before the point is shown only where the field has room.
        const std::size_t length = (std::signbit(x) ? 1u : 0u) + 1u +
                                   static_cast<std::size_t>(-k + kept) + 4u;
        if (length < static_cast<std::size_t>(w)) text[n++] = '0';
        text[n++] = '.';
        std::memset(text + n, '0', static_cast<std::size_t>(-k));
        n += static_cast<std::size_t>(-k);
        std::memcpy(text + n, digits, static_cast<std::size_t>(kept));
        n += static_cast<std::size_t>(kept);
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude > 999) {
        append_fill(b, '*', static_cast<std::size_t>(w));
        return;
    }
    if (magnitude <= 99) text[n++] = 'E';
    text[n++] = exponent < 0 ? '-' : '+';
    if (magnitude > 99) text[n++] = static_cast<char>('0' + magnitude / 100);
    text[n++] = static_cast<char>('0' + magnitude / 10 % 10);
    text[n++] = static_cast<char>('0' + magnitude % 10);
    put_field(b, text, n, w);
}

[[noreturn]] void refuse_format(const Unit& u, const char* format) {
    char cause[512];
    int n = std::snprintf(cause, sizeof cause, "Bad format '%.400s'", format);
    fail_on(u, cause, static_cast<std::size_t>(n));
}

[[noreturn]] void refuse_item(const Unit& u, std::size_t item, char descriptor) {
    char cause[128];
    int n = std::snprintf(cause, sizeof cause, "Item %zu does not fit edit descriptor %c", item,
                          descriptor);
    fail_on(u, cause, static_cast<std::size_t>(n));
}

void check_writable(const Unit& u) {
    if (!u.can_write) {
        static const char cause[] = "Cannot write to file opened for READ";
        fail_on(u, cause, sizeof cause - 1);
    }
}

// The walk through the items, one element at a time.
struct Items {
    const OutItem* items;
    std::size_t count;
    std::size_t k;        // current item
    std::size_t element;  // current element within it (integer, real)
    std::size_t number;   // 1-based number of the next element overall
};

void settle(Items& it) {
    while (it.k < it.count &&
           (it.items[it.k].kind == ItemKind::string ? it.element > 0
                                                    : it.element >= it.items[it.k].count)) {
        ++it.k;
        it.element = 0;
    }
}

bool more(Items& it) {
    settle(it);
    return it.k < it.count;
}

// Lays out the items by the parsed format into `record`, lines separated by
// line feeds.
void lay_out(const Unit& u, const char* text, const Format& f, Items& it) {
    struct Frame {
        std::size_t open;
        int left;
    } frames[max_depth + 1];
    int depth = 0;
    int scale = 0;
    bool took = false;  // an item was taken since the walk last began
    std::size_t i = 1;
    for (;;) {
        const Node& node = f.nodes[i];
        switch (node.edit) {
        case Edit::open:
            frames[depth++] = {i, node.repeat};
            ++i;
            break;
        case Edit::close:
            if (--frames[depth - 1].left > 0) {
                i = frames[depth - 1].open + 1;
            } else {
                --depth;
                ++i;
            }
            break;
        case Edit::outer_close:
            if (!more(it)) return;
            // Items remain: a new line, and the walk resumes at the last
            // group of the outermost list.  A format with no data
            // descriptor there would never take them.
            if (!took) refuse_format(u, text);
            took = false;
            append(record, '\n');
            depth = 0;
            i = f.reversion == 0 ? 1 : f.reversion;
            break;
        case Edit::scale:
            scale = node.k;
            ++i;
            break;
        case Edit::integer:
        case Edit::text:
        case Edit::real: {
            if (!more(it)) return;
            const OutItem& item = it.items[it.k];
            const std::size_t e = it.element++;
            const std::size_t number = it.number++;
            took = true;
            if (node.edit == Edit::integer) {
                if (item.kind != ItemKind::integer) refuse_item(u, number, 'I');
                put_integer(record, static_cast<const std::int32_t*>(item.value)[e], node.w);
            } else if (node.edit == Edit::text) {
                if (item.kind != ItemKind::string) refuse_item(u, number, 'A');
                append(record, static_cast<const char*>(item.value), item.count);
            } else {
                if (item.kind != ItemKind::real) refuse_item(u, number, 'E');
                put_real(record, static_cast<const double*>(item.value)[e], node.w, node.d,
                         scale);
            }
            ++i;
            break;
        }
        }
    }
}

}  // namespace

}  // namespace records

using namespace records;

void write_free_form(const Statement& st, const char* text, std::size_t length) {
    Unit& u = statement_unit(st);
    check_writable(u);
    unit_write(u, " ", 1);
    unit_write(u, text, length);
    unit_write(u, "\n", 1);
    unit_end_write(u);
}

void write_formatted(const Statement& st, const char* format, const OutItem* items,
                     std::size_t count) {
    Unit& u = statement_unit(st);
    check_writable(u);
    static Format f;
    if (!parse(format, f)) refuse_format(u, format);
    Items it{items, count, 0, 0, 1};
    clear(record);
    lay_out(u, format, f, it);
    append(record, '\n');
    unit_write(u, record.data, record.length);
    unit_end_write(u);
}
