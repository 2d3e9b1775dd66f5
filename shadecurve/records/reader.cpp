// Free-form (list-directed) input of integers and doubles, from a unit or
// from a text in memory.
//
// A value is checked as it is gathered: each character goes to the checker
// of the item's kind, a small machine that follows exactly the allowed
// forms, so the first character that cannot belong to the value refuses it
// there, naming the item, and no input can make the gathered text grow.  A
// long digit string keeps the significant digits the conversion needs and a
// count of the rest.  Both sources go through one next-token routine, the
// only place that knows about line ends.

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

// Significant digits of a mantissa that its conversion needs.  A point
// halfway between two neighbouring doubles has at most 767 significant
// digits, so the first 800 digits, with one more digit 1 standing for any
// nonzero ones dropped after them, round as the whole string does.
constexpr std::size_t digit_window = 800;

// Digits that are counted rather than kept (their positions still scale the
// value) stop being counted here; no run reads 10^18 digits.  Exponent
// digits stop adding at 10^17, far past both ends of the range of doubles.
constexpr std::int64_t count_cap = 1000000000000000000;
constexpr std::int64_t exponent_cap = 100000000000000000;

// Where the checker stands in the forms of a value.
enum class Form : unsigned char {
    start,       // nothing yet
    sign,        // a sign
    whole,       // digits before any point
    fraction,    // a point, then perhaps digits
    exp_mark,    // the letter E or D
    exp_sign,    // the exponent's sign, after the letter or with no letter
    exp_digits,  // exponent digits
    word,        // letters of inf, infinity or nan
    dead,        // can no longer become a value of the kind
};

// Integer: an optional sign and one or more digits.  The magnitude saturates
// just above 2147483647; an overflow is reported only for a text of the
// right form, so "99999999999x" is a bad integer.
struct IntegerScan {
    Form form;
    bool sign;
    bool negative;
    std::int64_t magnitude;
};

// Real: [sign] mantissa [exponent], where the mantissa is digits with at
// most one point and the exponent is E or D (either case) with an optional
// sign and digits, or a sign and digits with no letter ("1.5-3" is 1.5e-3,
// not two values); or [sign] inf, infinity or nan.  The mantissa's digits
// from its first nonzero one go into a window, at most digit_window of them,
// and a digit past it is only counted where it moves the point.
struct RealScan {
    Form form;
    bool sign;
    bool negative;
    bool digits;                // a mantissa digit seen
    bool sticky;                // a nonzero digit dropped after the window
    bool exponent_negative;
    char* window;               // where they are kept: `gathered`
    std::size_t kept;           // digits in the window
    std::uint64_t mantissa;     // the first 19 of them as an integer
    std::int64_t whole_digits;  // digits before the point, from the first nonzero one
    std::int64_t lead_zeros;    // zeros after the point before the first nonzero digit
    std::int64_t exponent;
    const char* word;           // "infinity" or "nan" while form is word
    std::size_t word_length;
};

// One value as gathered for an item of `kind`.  r*v is a repeat when r is
// digits alone; after its star both kinds are checked, since the repeated
// value may go to items of either kind.
struct Gathered {
    ItemKind kind;
    unsigned long count;        // r of r*v
    bool repeat;                // the star of r*v has been met
    bool repeat_value;          // and a value follows it
    IntegerScan integer;
    RealScan real;
    double real_value;          // the real's value, once the text is complete
};

struct Source {
    const unsigned char* p;
    const unsigned char* end;
    Unit* unit;     // null for a text in memory, which has no line ends inside
    bool end_met;   // the end has already been passed as a line end
    int pushed;     // one token of pushback
};

struct Reader {
    Source src;
    const Statement* st;
    bool has_unit;
    std::size_t item;   // number of the item being read, from 1
    std::size_t given;  // elements that got a value so far
    Gathered value;     // the value last found
};

// The mantissa digits of the value being read, then the text of its full
// conversion: the reader's only growing storage, never beyond gather_bound
// whatever the input.
TextBuffer gathered{nullptr, 0, 0};

// The window, a digit for the dropped ones, "e", a sign and five digits and
// the NUL, in a buffer that grows by doubling from 256.
static_assert(digit_window + 16 <= gather_bound, "the conversion text fits the bound");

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
    s.p = reinterpret_cast<const unsigned char*>(s.unit->in);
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

[[noreturn, gnu::cold]] void refuse(const Reader& r, const char* format) {
    char cause[128];
    int n = std::snprintf(cause, sizeof cause, format, r.item);
    const Unit* u = r.src.unit;
    fail(r.st->location, r.has_unit, r.st->unit, u != nullptr ? u->name : "",
         u != nullptr ? u->name_length : 0, cause, static_cast<std::size_t>(n));
}

constexpr char bad_integer[] = "Bad integer for item %zu in list input";
constexpr char bad_real[] = "Bad real number in item %zu of list input";

constexpr const char* bad_value(ItemKind kind) {
    return kind == ItemKind::integer ? bad_integer : bad_real;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The letter of c in lower case, for the letters the forms use.
constexpr int lower(int c) { return c | 0x20; }

void feed_integer(IntegerScan& n, int c) {
    switch (n.form) {
    case Form::start:
        if (c == '+' || c == '-') {
            n.sign = true;
            n.negative = c == '-';
            n.form = Form::sign;
            return;
        }
        [[fallthrough]];
    case Form::sign:
    case Form::whole:
        if (is_digit(c)) {
            n.form = Form::whole;
            if (n.magnitude <= 2147483647) n.magnitude = n.magnitude * 10 + (c - '0');
            return;
        }
        break;
    default:
        return;
    }
    n.form = Form::dead;
}

// A character that ends a real's text where it stands: a separator, a
// line-end character or a star, which the caller interprets.  Any other
// character that cannot continue the value makes it dead.
inline const unsigned char* stop_or_die(RealScan& x, const unsigned char* p) {
    if (!stops.stop[*p] && *p != '*') x.form = Form::dead;
    return p;
}

// Takes the run of mantissa digits at p, before or after the point, and
// returns where it ends.  A leading zero only says that there are digits
// (and after the point moves it); a digit past the window is counted where
// it moves the point and marks the window short when it is not 0.  The
// state is held in locals while the run lasts: a store into the window
// could otherwise touch any field of x.
const unsigned char* mantissa_digits(RealScan& x, const unsigned char* p, const unsigned char* end,
                                     bool after_point) {
    char* const window = x.window;
    std::size_t kept = x.kept;
    std::uint64_t mantissa = x.mantissa;
    std::int64_t whole_digits = x.whole_digits;
    std::int64_t lead_zeros = x.lead_zeros;
    bool sticky = x.sticky;
    const unsigned char* q = p;
    for (; q < end && is_digit(*q); ++q) {
        const int c = *q;
        if (kept == 0 && c == '0') {
            if (after_point && lead_zeros < count_cap) ++lead_zeros;
            continue;
        }
        if (!after_point && whole_digits < count_cap) ++whole_digits;
        if (kept < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (kept < digit_window) {
            window[kept++] = static_cast<char>(c);
        } else if (c != '0') {
            sticky = true;
        }
    }
    if (q != p) x.digits = true;
    x.kept = kept;
    x.mantissa = mantissa;
    x.whole_digits = whole_digits;
    x.lead_zeros = lead_zeros;
    x.sticky = sticky;
    return q;
}

// After the mantissa: E or D (either case) begins an exponent, and so does a
// sign with no letter.  Returns p + 1 past that character, or p where the
// text stops or dies.
inline const unsigned char* exponent_start(RealScan& x, const unsigned char* p) {
    if (lower(*p) == 'e' || lower(*p) == 'd') {
        x.form = Form::exp_mark;
        return p + 1;
    }
    if (*p == '+' || *p == '-') {
        x.exponent_negative = *p == '-';
        x.form = Form::exp_sign;
        return p + 1;
    }
    return stop_or_die(x, p);
}

// Feeds the real's checker the characters from p up to `end`, and returns
// where it stopped: at `end`, at a character that ends the text (left
// unread), or at the first one that cannot belong to it (form dead).  The
// digits of each part are taken by a loop of their own.
const unsigned char* feed_real(RealScan& x, const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const int c = *p;
        switch (x.form) {
        case Form::start:
            if (c == '+' || c == '-') {
                x.sign = true;
                x.negative = c == '-';
                x.form = Form::sign;
                ++p;
                continue;
            }
            [[fallthrough]];
        case Form::sign:
            if (is_digit(c)) {
                x.form = Form::whole;
                continue;
            }
            if (c == '.') {
                x.form = Form::fraction;
                ++p;
                continue;
            }
            if (lower(c) == 'i' || lower(c) == 'n') {
                x.form = Form::word;
                x.word = lower(c) == 'i' ? "infinity" : "nan";
                x.word_length = 1;
                ++p;
                continue;
            }
            return stop_or_die(x, p);
        case Form::whole:
            p = mantissa_digits(x, p, end, false);
            if (p == end) return p;
            if (*p == '.') {
                x.form = Form::fraction;
                ++p;
                continue;
            }
            if (exponent_start(x, p) == p) return p;
            ++p;
            continue;
        case Form::fraction:
            p = mantissa_digits(x, p, end, true);
            if (p == end) return p;
            if (exponent_start(x, p) == p) return p;
            ++p;
            continue;
        case Form::exp_mark:
            if (c == '+' || c == '-') {
                x.exponent_negative = c == '-';
                x.form = Form::exp_sign;
                ++p;
                continue;
            }
            [[fallthrough]];
        case Form::exp_sign:
            if (!is_digit(c)) return stop_or_die(x, p);
            x.form = Form::exp_digits;
            [[fallthrough]];
        case Form::exp_digits:
            for (; p < end && is_digit(*p); ++p) {
                if (x.exponent < exponent_cap) x.exponent = x.exponent * 10 + (*p - '0');
            }
            if (p == end) return p;
            return stop_or_die(x, p);
        case Form::word:
            if (x.word[x.word_length] != '\0' && lower(c) == x.word[x.word_length]) {
                ++x.word_length;
                ++p;
                continue;
            }
            return stop_or_die(x, p);
        case Form::dead:
            return p;
        }
    }
    return p;
}

bool complete(const RealScan& x) {
    switch (x.form) {
    case Form::whole:
    case Form::fraction:
    case Form::exp_digits:
        return true;
    case Form::word:
        return x.word_length == 3 || x.word[x.word_length] == '\0';
    default:
        return false;
    }
}

// The nearest double to a text of digits and an exponent (NUL after them).
// from_chars rounds correctly, as strtod does, at a fraction of its cost; it
// declines magnitudes beyond the range of doubles, which strtod then turns
// into an infinity or a zero.
double convert(const char* text, std::size_t n) {
    double v;
    const auto [end, error] = std::from_chars(text, text + n, v);
    if (error == std::errc{} && end == text + n) return v;
    return std::strtod(text, nullptr);
}

// Exact powers of ten: every one up to 10^22 is a double.
constexpr double exact_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a complete real, to the nearest double (overflow to an
// infinity and underflow to zero).  Most measured values are short: when
// the kept digits, read as an integer, are at most 2^53 and the power of
// ten is at most 22 either way, both are exact doubles, and one
// multiplication or division by the power rounds correctly, as the full
// conversion would.
double real_value(const RealScan& x) {
    if (x.form == Form::word) {
        if (x.word[0] == 'n') return std::copysign(NAN, x.negative ? -1.0 : 1.0);
        return x.negative ? -HUGE_VAL : HUGE_VAL;
    }
    // A point alone is a zero, and a positive one whatever its sign.
    if (!x.digits) return 0.0;
    double v = 0.0;
    std::int64_t scale = x.whole_digits - x.lead_zeros - static_cast<std::int64_t>(x.kept) +
                         (x.exponent_negative ? -x.exponent : x.exponent);
    if (x.kept == 0) return x.negative ? -v : v;
    if (x.kept <= 19 && x.mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        const auto m = static_cast<double>(x.mantissa);
        v = scale >= 0 ? m * exact_ten[scale] : m / exact_ten[-scale];
    } else {
        char* text = x.window;
        std::size_t n = x.kept;
        if (x.sticky) {
            text[n++] = '1';
            --scale;
        }
        // Beyond 10^99999 every window overflows, below it every one is zero.
        if (scale > 99999) scale = 99999;
        if (scale < -99999) scale = -99999;
        text[n++] = 'e';
        n = static_cast<std::size_t>(std::to_chars(text + n, text + gather_bound - 1, scale).ptr - text);
        text[n] = '\0';
        v = convert(text, n);
    }
    return x.negative ? -v : v;
}

void start_scans(Gathered& g) {
    g.integer = IntegerScan{Form::start, false, false, 0};
    if (gathered.capacity < digit_window + 16) reserve(gathered, digit_window + 16);
    g.real = RealScan{Form::start, false, false, false, false, false, gathered.data, 0, 0, 0, 0, 0, nullptr, 0};
}

bool dead(const Gathered& g, ItemKind kind) {
    return (kind == ItemKind::integer ? g.integer.form : g.real.form) == Form::dead;
}

// The count of r*v, from the digits before the star as the item's checker
// took them: digits alone, without a sign.  0 when there is none; any
// count above the limit comes out above it.
bool repeat_count(const Gathered& g, unsigned long& count) {
    if (g.kind == ItemKind::integer) {
        const IntegerScan& n = g.integer;
        count = static_cast<unsigned long>(n.magnitude);
        return n.form == Form::whole && !n.sign;
    }
    const RealScan& x = g.real;
    if (x.form != Form::whole || x.sign) return false;
    count = x.whole_digits <= 9 ? static_cast<unsigned long>(x.mantissa) : repeat_limit + 1;
    return true;
}

// The star of r*v.  The count is checked here, before anything of the
// value: "0*x" is a zero repeat count.  Anything but digits before the star
// makes the whole text a bad value of the item's kind.
[[gnu::noinline]] void take_star(const Reader& r, Gathered& g) {
    if (!repeat_count(g, g.count)) refuse(r, bad_value(g.kind));
    if (g.count == 0) refuse(r, "Zero repeat count in item %zu of list input");
    if (g.count > repeat_limit) refuse(r, "Repeat count overflow in item %zu of list input");
    g.repeat = true;
    start_scans(g);
}

// One more character of the value: refused at once when it cannot belong.
inline void take(const Reader& r, Gathered& g, int c) {
    if (c == '*' && !g.repeat) {
        take_star(r, g);
        return;
    }
    // One character for the real's checker: one it leaves unread (a line
    // feed inside a text, a CR alone) cannot belong to the value either.
    const auto one = static_cast<unsigned char>(c);
    if (g.repeat || g.kind == ItemKind::real) {
        if (feed_real(g.real, &one, &one + 1) == &one) g.real.form = Form::dead;
    }
    if (g.repeat || g.kind == ItemKind::integer) feed_integer(g.integer, c);
    g.repeat_value = g.repeat;
    if (dead(g, g.kind)) refuse(r, bad_value(g.kind));
}

// Gathers the value whose first character, `first`, has just been read,
// for an item of `kind`; the token that ends it is left for next() to read.
// Characters are taken straight from the source up to a separator or a
// line-end character, and through next() across a refill or a CR.
void gather(Reader& r, int first, ItemKind kind) {
    Gathered& g = r.value;
    g.kind = kind;
    g.count = 0;
    g.repeat = false;
    g.repeat_value = false;
    start_scans(g);
    Source& s = r.src;
    // next() took `first` from the source itself, right before p (a value
    // never begins with a token pushed back), so the checker can take it
    // from there with the rest; but a CR may have refilled the buffer to
    // look for its LF.
    if (first != '\r') {
        --s.p;
    } else {
        take(r, g, first);
    }
    for (;;) {
        if (!g.repeat && kind == ItemKind::real) {
            // The common case: a real, taken from the buffer a part at a time.
            s.p = feed_real(g.real, s.p, s.end);
            if (g.real.form == Form::dead) refuse(r, bad_real);
        }
        while (s.p < s.end && !stops.stop[*s.p]) take(r, g, *s.p++);
        const int t = next(s);
        if (ends_value(t)) {
            s.pushed = t;
            break;
        }
        take(r, g, t);
    }
    if (g.repeat && !g.repeat_value) return;
    if ((g.repeat || kind == ItemKind::real) && complete(g.real)) g.real_value = real_value(g.real);
}

// Gives element `element` of `item` the gathered value, or refuses it as a
// value of the item's kind.
void assign(Reader& r, const InItem& item, std::size_t element) {
    const Gathered& g = r.value;
    if (item.kind == ItemKind::integer) {
        const IntegerScan& n = g.integer;
        if (n.form != Form::whole) refuse(r, bad_integer);
        if (n.magnitude > 2147483647) refuse(r, "Integer overflow while reading item %zu");
        const auto v = static_cast<std::int32_t>(n.magnitude);
        static_cast<std::int32_t*>(item.target)[element] = n.negative ? -v : v;
    } else {
        if (!complete(g.real)) refuse(r, bad_real);
        static_cast<double*>(item.target)[element] = g.real_value;
    }
    ++r.given;
}

enum class Found { value, null_value, slash, end };

struct Scan {
    bool comma_seen;  // the separator run so far holds a comma
    bool line_start;  // nothing but blanks since the last line end
    bool first_line;  // still on the line where the statement began, before its first value
};

// Passes the separator before the next value and reports what follows it.
// A comma in a run that already holds one, and a semicolon first on a line,
// stand for a null value; the comma that made a null also separates it from
// what follows.  A statement begins as if after a comma, so a comma before
// its first value on its first line is a null value; once a line end has
// been passed, a comma there is the separator.
Found seek(Reader& r, Scan& scan, ItemKind kind) {
    Source& s = r.src;
    for (;;) {
        const int t = next(s);
        if (is_blank(t)) continue;
        if (t == line_end || t == end_as_line) {
            scan.line_start = true;
            if (scan.first_line) scan.comma_seen = false;
            scan.first_line = false;
            continue;
        }
        if (t == end_again) return Found::end;
        scan.first_line = false;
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
        gather(r, t, kind);
        return Found::value;
    }
}

// After the last item.  When the separator that followed the last value
// reaches a line end, the statement ends there.  Anything else on the line
// (a second comma, a slash, further values, or whatever follows the slash
// that ended the list) is skipped up to and including the next line end;
// in a file, a skip that meets the end of the file is an end of file.
bool finish_line(Source& s, bool comma_seen, bool list_ended) {
    int t;
    while (!list_ended) {
        t = next(s);
        if (t == line_end || t == end_as_line) return true;
        if (t == end_again) return s.unit == nullptr;
        if (is_blank(t)) continue;
        if ((t == ',' || t == ';') && !comma_seen) {
            comma_seen = true;
            continue;
        }
        break;
    }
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

ReadStatus read_list(Reader& r, const InItem* items, std::size_t count) {
    Source& s = r.src;
    Scan scan{true, true, true};
    bool list_ended = false;
    std::size_t repeat_left = 0;
    bool repeat_null = false;
    r.item = 0;
    r.given = 0;

    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t e = 0; e < items[k].count; ++e) {
            ++r.item;
            if (repeat_left > 0) {
                --repeat_left;
                if (!repeat_null) assign(r, items[k], e);
                continue;
            }
            if (list_ended) continue;
            switch (seek(r, scan, items[k].kind)) {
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
            if (r.value.repeat) {
                repeat_left = r.value.count - 1;
                repeat_null = !r.value.repeat_value;
                if (repeat_null) continue;
            }
            assign(r, items[k], e);
        }
    }
    if (!finish_line(s, scan.comma_seen, list_ended)) return end_of_file(r);
    return ReadStatus::complete;
}

}  // namespace

std::size_t gather_capacity() { return gathered.capacity; }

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
    r.src.p = reinterpret_cast<const unsigned char*>(u.in) + u.in_pos;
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
    r.src.p = reinterpret_cast<const unsigned char*>(text);
    r.src.end = r.src.p + length;
    r.src.end_met = false;
    r.src.pushed = no_token;
    r.st = &st;
    r.has_unit = false;
    const ReadStatus status = read_list(r, items, count);
    if (given != nullptr) *given = r.given;
    return status;
}
