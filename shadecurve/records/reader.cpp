// Free-form (list-directed) input of integers and doubles, from a unit or
// from a text in memory.
//
// The reader gathers loosely and checks strictly: the characters of one value
// are collected up to the next separator, whatever they are, and only then
// handed to the checker of the item's kind, which accepts exactly the allowed
// forms and names the item that failed.  Both sources go through one
// next-token routine, the only place that knows about line ends.

#include "shadecurve/records/internal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace records {

namespace {

// Tokens beyond the 256 characters.
constexpr int line_end = 256;     // a line feed, with a carriage return before it
constexpr int end_as_line = 257;  // the end of the source met the first time: one more line end
constexpr int end_again = 258;    // the end met again: end of file
constexpr int no_token = -1;

// Repeat counts above this are refused (r*v with r up to 200 million).
constexpr unsigned long repeat_limit = 200000000;

struct Source {
    const unsigned char* begin;  // the buffer or text that p walks
    const unsigned char* p;
    const unsigned char* end;
    Unit* unit;     // null for a text in memory, which has no line ends inside
    bool end_met;   // the end has already been passed as a line end
    int pushed;     // one token of pushback
    const char* value;         // the text of the value last found, and its length:
    std::size_t value_length;  // in the source itself, or in value_text
};

struct Reader {
    Source src;
    const Statement* st;
    bool has_unit;
    std::size_t item;   // number of the item being read, from 1
    std::size_t given;  // elements that got a value so far
};

// The text of the value being read, and the same rewritten for conversion.
TextBuffer value_text{nullptr, 0, 0};
TextBuffer converted{nullptr, 0, 0};

// Characters that end the fast scan of a value: the separators, and the two
// line-end characters, which only next() may interpret.
constexpr bool scan_stop(unsigned char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '/' || c == '\n' || c == '\r';
}

struct StopTable {
    bool stop[256];
};

constexpr StopTable make_stop_table() {
    StopTable t{};
    for (int c = 0; c < 256; ++c) t.stop[c] = scan_stop(static_cast<unsigned char>(c));
    return t;
}

constexpr StopTable stops = make_stop_table();

constexpr bool is_blank(int t) { return t == ' ' || t == '\t'; }

// A token after which a value ends: a separator, a slash or a line end.
constexpr bool ends_value(int t) {
    return t >= 256 || is_blank(t) || t == ',' || t == ';' || t == '/';
}

bool refill(Source& s) {
    if (s.unit == nullptr) return false;
    const bool more = unit_fill(*s.unit);
    s.begin = reinterpret_cast<const unsigned char*>(s.unit->in);
    s.p = s.begin;
    s.end = s.p + s.unit->in_length;
    return more;
}

int meet_end(Source& s) {
    if (s.end_met) return end_again;
    s.end_met = true;
    if (s.unit != nullptr && s.unit->end_state == EndState::none) {
        s.unit->end_state = EndState::at_end;
    }
    return end_as_line;
}

// The next character or token of the source.  Line ends are decided here
// and nowhere else: LF and CR LF in a file, none inside a text in memory,
// and the end of either source counts once as a line end.
inline int next(Source& s) {
    if (s.pushed != no_token) {
        int t = s.pushed;
        s.pushed = no_token;
        return t;
    }
    if (s.p == s.end && !refill(s)) return meet_end(s);
    int c = *s.p++;
    if (s.unit != nullptr) {
        if (c == '\n') return line_end;
        if (c == '\r' && (s.p != s.end || refill(s)) && *s.p == '\n') {
            ++s.p;
            return line_end;
        }
    }
    return c;
}

[[noreturn]] void refuse(const Reader& r, const char* format) {
    char cause[128];
    int n = std::snprintf(cause, sizeof cause, format, r.item);
    const Unit* u = r.src.unit;
    fail(r.st->location, r.has_unit, r.st->unit, u != nullptr ? u->name : "",
         u != nullptr ? u->name_length : 0, cause, static_cast<std::size_t>(n));
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Integer: an optional sign and one or more digits, magnitude at most
// 2147483647 (so -2147483648 is refused as well).  A bad form is reported
// before an overflow.
std::int32_t check_integer(const Reader& r, const char* t, std::size_t n) {
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == n) refuse(r, "Bad integer for item %zu in list input");
    std::int64_t magnitude = 0;
    bool overflow = false;
    for (; i < n; ++i) {
        if (!is_digit(t[i])) refuse(r, "Bad integer for item %zu in list input");
        if (!overflow) {
            magnitude = magnitude * 10 + (t[i] - '0');
            overflow = magnitude > 2147483647;
        }
    }
    if (overflow) refuse(r, "Integer overflow while reading item %zu");
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool same_word(const char* t, std::size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if ((t[i] | 0x20) != word[i]) return false;
    }
    return true;
}

// The nearest double to a checked real text of n characters (NUL after
// them).  from_chars rounds correctly, as strtod does, at a fraction of its
// cost; it takes no "+" and declines magnitudes beyond the range of doubles,
// which strtod then turns into an infinity or a zero of the written sign.
double convert(const char* text, std::size_t n) {
    const char* digits = text;
    const bool negative = *digits == '-';
    if (*digits == '+' || *digits == '-') ++digits;
    double v;
    const auto [end, error] = std::from_chars(digits, text + n, v);
    if (error == std::errc{} && end == text + n) return negative ? -v : v;
    return std::strtod(text, nullptr);
}

// Exact powers of ten: every one up to 10^22 is a double.
constexpr double exact_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Real: [sign] mantissa [exponent], where the mantissa is digits with at
// most one point and the exponent is E or D (either case) with an optional
// sign and digits, or a sign and digits with no letter ("1.5-3"); or [sign]
// inf, infinity or nan.  The one tricky part is the letterless exponent: a
// sign after the mantissa starts it, so "1.5-3" is 1.5e-3, not two values.
// The text is then converted to the nearest double (overflow to an infinity
// and underflow to zero) after D and the letterless form are rewritten as E.
//
// Most measured values are short: when the digits, read as an integer, are
// at most 2^53 and the power of ten is at most 22 either way, both are
// exact doubles, and one multiplication or division by the power rounds
// correctly, as the full conversion would.
double check_real(const Reader& r, const char* t, std::size_t n) {
    static const char bad[] = "Bad real number in item %zu of list input";
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i < n && ((t[i] | 0x20) == 'i' || (t[i] | 0x20) == 'n')) {
        if (same_word(t + i, n - i, "inf") || same_word(t + i, n - i, "infinity")) {
            return negative ? -HUGE_VAL : HUGE_VAL;
        }
        if (same_word(t + i, n - i, "nan")) return std::copysign(NAN, negative ? -1.0 : 1.0);
        refuse(r, bad);
    }
    std::size_t digits = 0;
    std::size_t after_point = 0;
    std::uint64_t mantissa = 0;  // the digits as an integer, while there are at most 19
    bool point = false;
    for (; i < n; ++i) {
        if (is_digit(t[i])) {
            if (digits < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(t[i] - '0');
            ++digits;
            if (point) ++after_point;
        } else if (t[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 && !point) refuse(r, bad);
    const std::size_t mantissa_end = i;
    bool respell = false;                // D, or no letter: written with E to convert
    std::size_t exponent_start = n;  // just after the letter, or at the letterless sign
    bool exponent_negative = false;
    long exponent = 0;  // held at 100000, far beyond any short form
    if (i < n) {
        const char c = t[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
            respell = c == 'd' || c == 'D';
            ++i;
            exponent_start = i;
            if (i < n && (t[i] == '+' || t[i] == '-')) exponent_negative = t[i++] == '-';
        } else if (c == '+' || c == '-') {
            respell = true;
            exponent_start = i;
            exponent_negative = c == '-';
            ++i;
        } else {
            refuse(r, bad);
        }
        const std::size_t exponent_digits = i;
        for (; i < n && is_digit(t[i]); ++i) {
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (i == exponent_digits || i != n) refuse(r, bad);
    }
    // A point alone is a zero, and a positive one whatever its sign.
    if (digits == 0) return 0.0;
    if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53)) {
        const long scale = (exponent_negative ? -exponent : exponent) - static_cast<long>(after_point);
        if (scale >= -22 && scale <= 22) {
            const auto m = static_cast<double>(mantissa);
            const double v = scale >= 0 ? m * exact_ten[scale] : m / exact_ten[-scale];
            return negative ? -v : v;
        }
    }
    if (!respell) return convert(t, n);
    clear(converted);
    append(converted, t, mantissa_end);
    append(converted, 'e');
    append(converted, t + exponent_start, n - exponent_start);
    return convert(converted.data, converted.length);
}

void assign(Reader& r, const InItem& item, std::size_t element, const char* t, std::size_t n) {
    if (item.kind == ItemKind::integer) {
        static_cast<std::int32_t*>(item.target)[element] = check_integer(r, t, n);
    } else {
        static_cast<double*>(item.target)[element] = check_real(r, t, n);
    }
    ++r.given;
}

// The first separator, line-end character or end of the buffer at or after p.
const unsigned char* scan_end(const Source& s) {
    const unsigned char* q = s.p;
    while (q < s.end && !stops.stop[*q]) ++q;
    return q;
}

// Finds the text of one value whose first character, `first`, has just
// been read, and leaves it in s.value; the token that ends the value is
// left for next() to read.  Most values lie whole in the source and end at
// a blank, a comma, a semicolon, a slash or (in a file) a line feed: they
// are taken where they lie.  Any other value (one that meets the end of
// the buffer or a CR, or a line feed inside a text, or whose first
// character is a CR, which may have come through a refill) is collected
// into value_text.
void gather(Source& s, int first) {
    const unsigned char* q = scan_end(s);
    if (first != '\r' && s.p > s.begin && q < s.end && *q != '\r' &&
        (*q != '\n' || s.unit != nullptr)) {
        s.value = reinterpret_cast<const char*>(s.p - 1);
        s.value_length = static_cast<std::size_t>(q - (s.p - 1));
        s.p = q;
        return;
    }
    clear(value_text);
    append(value_text, static_cast<char>(first));
    for (;;) {
        if (q != s.p) {
            append(value_text, reinterpret_cast<const char*>(s.p), static_cast<std::size_t>(q - s.p));
            s.p = q;
        }
        const int t = next(s);
        if (ends_value(t)) {
            s.pushed = t;
            break;
        }
        append(value_text, static_cast<char>(t));
        q = scan_end(s);
    }
    s.value = value_text.data;
    s.value_length = value_text.length;
}

enum class Found { value, null_value, slash, end };

struct Scan {
    bool comma_seen;  // the separator run so far holds a comma
    bool line_start;  // nothing but blanks since the last line end
};

// Passes the separator before the next value and reports what follows it.
// A comma in a run that already holds one, and a semicolon first on a line,
// stand for a null value; the comma that made a null also separates it from
// what follows.
Found seek(Source& s, Scan& scan) {
    for (;;) {
        const int t = next(s);
        if (is_blank(t)) continue;
        if (t == line_end || t == end_as_line) {
            scan.line_start = true;
            continue;
        }
        if (t == end_again) return Found::end;
        if (t == ';' && scan.line_start) {
            scan.line_start = false;
            scan.comma_seen = true;
            return Found::null_value;
        }
        scan.line_start = false;
        if (t == ',' || t == ';') {
            if (scan.comma_seen) return Found::null_value;
            scan.comma_seen = true;
            continue;
        }
        if (t == '/') return Found::slash;
        scan.comma_seen = false;
        gather(s, t);
        return Found::value;
    }
}

// After the last item: a separator that reaches a line end ends the
// statement there; anything else is skipped up to and including the next
// line end.  In a file, meeting the end during the skip is an end of file.
bool finish_line(Source& s) {
    int t;
    do {
        t = next(s);
        if (t == line_end || t == end_as_line) return true;
        if (t == end_again) return s.unit == nullptr;
    } while (is_blank(t) || t == ',' || t == ';');
    for (;;) {
        t = next(s);
        if (t == line_end) return true;
        if (t == end_as_line || t == end_again) return s.unit == nullptr;
    }
}

ReadStatus end_of_file(Reader& r) {
    if (r.src.unit != nullptr) r.src.unit->end_state = EndState::past_end;
    if (r.st->has_end_branch) return ReadStatus::end_of_file;
    static const char cause[] = "End of file";
    const Unit* u = r.src.unit;
    fail(r.st->location, r.has_unit, r.st->unit, u != nullptr ? u->name : "",
         u != nullptr ? u->name_length : 0, cause, sizeof cause - 1);
}

// The star of a repeat count, if any: a plain loop, values being a few
// characters long.
const char* find_star(const char* t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] == '*') return t + i;
    return nullptr;
}

ReadStatus read_list(Reader& r, const InItem* items, std::size_t count) {
    Source& s = r.src;
    // A statement starts at the start of a line, as if after a comma: a
    // comma before its first value is a null value.
    Scan scan{true, true};
    bool list_ended = false;
    std::size_t repeat_left = 0;
    bool repeat_null = false;
    const char* repeated = nullptr;  // the value being repeated, inside value_text
    std::size_t repeated_length = 0;
    r.item = 0;
    r.given = 0;

    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t e = 0; e < items[k].count; ++e) {
            ++r.item;
            if (repeat_left > 0) {
                --repeat_left;
                if (!repeat_null) assign(r, items[k], e, repeated, repeated_length);
                continue;
            }
            if (list_ended) continue;
            switch (seek(s, scan)) {
            case Found::end:
                return end_of_file(r);
            case Found::slash:
                list_ended = true;
                continue;
            case Found::null_value:
                continue;
            case Found::value:
                break;
            }
            const char* t = s.value;
            std::size_t n = s.value_length;
            const char* star = find_star(t, n);
            if (star == nullptr) {
                assign(r, items[k], e, t, n);
                continue;
            }
            // A repeated value is kept in value_text, whatever reading
            // the source does meanwhile.
            if (t != value_text.data) {
                clear(value_text);
                append(value_text, t, n);
                t = value_text.data;
                star = t + (star - s.value);
            }
            // r*v: the count is digits only; anything else before the star
            // makes the whole text a bad value of the item's kind.
            const auto digits = static_cast<std::size_t>(star - t);
            unsigned long repeat = 0;
            bool valid = digits > 0;
            for (std::size_t i = 0; i < digits && valid; ++i) {
                valid = is_digit(t[i]);
                if (valid && repeat <= repeat_limit) repeat = repeat * 10 + static_cast<unsigned long>(t[i] - '0');
            }
            if (!valid) {
                assign(r, items[k], e, t, n);  // refuses the text
                continue;
            }
            if (repeat == 0) refuse(r, "Zero repeat count in item %zu of list input");
            if (repeat > repeat_limit) refuse(r, "Repeat count overflow in item %zu of list input");
            repeated = t + digits + 1;
            repeated_length = n - digits - 1;
            repeat_null = repeated_length == 0;
            repeat_left = repeat - 1;
            if (!repeat_null) assign(r, items[k], e, repeated, repeated_length);
        }
    }
    if (!finish_line(s)) return end_of_file(r);
    return ReadStatus::complete;
}

}  // namespace

}  // namespace records

using namespace records;

ReadStatus read_free_form(const Statement& st, const InItem* items, std::size_t count,
                          std::size_t* given) {
    Unit& u = statement_unit(st);
    if (!u.can_read) {
        static const char cause[] = "Cannot read from file opened for WRITE";
        fail_on(u, cause, sizeof cause - 1);
    }
    Reader r{};
    r.src.unit = &u;
    r.src.begin = reinterpret_cast<const unsigned char*>(u.in);
    r.src.p = r.src.begin + u.in_pos;
    r.src.end = reinterpret_cast<const unsigned char*>(u.in) + u.in_length;
    r.src.end_met = u.end_state != EndState::none;
    r.src.pushed = no_token;
    r.st = &st;
    r.has_unit = true;
    const ReadStatus status = read_list(r, items, count);
    u.in_pos = static_cast<std::size_t>(r.src.p - reinterpret_cast<const unsigned char*>(u.in));
    if (given != nullptr) *given = r.given;
    return status;
}

ReadStatus read_free_form(const Statement& st, const char* text, std::size_t length,
                          const InItem* items, std::size_t count, std::size_t* given) {
    start_layer();
    begin_statement(st, false);
    Reader r{};
    r.src.unit = nullptr;
    r.src.begin = reinterpret_cast<const unsigned char*>(text);
    r.src.p = r.src.begin;
    r.src.end = r.src.p + length;
    r.src.end_met = false;
    r.src.pushed = no_token;
    r.st = &st;
    r.has_unit = false;
    const ReadStatus status = read_list(r, items, count);
    if (given != nullptr) *given = r.given;
    return status;
}
