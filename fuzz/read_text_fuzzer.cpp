// Free-form input from a text in memory, as shadecurve reads Npoly from its
// argument.  The first three bytes choose the statement: the low four bits
// of byte 0 the number of items (1 to 10), its high bit whether the
// statement takes an end of file, bytes 1 and 2 the kind of each item
// (bit set: a double, clear: an integer).  The rest is the text.
//
// Beyond "no crash, no undefined behaviour, no hang", texts that are plain
// values separated by blanks are checked against an independent reading:
// strtoll for integers, strtod for reals whose whole text it takes.

#include "harness.h"
#include "records_harness.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t max_items = 10;

// Values that the reader cannot produce: INT32_MIN is refused, and the NaN
// payload is not that of any NaN it reads.
constexpr std::int32_t untouched_int = INT32_MIN;
constexpr std::uint64_t untouched_bits = 0x7ffdead00000beefULL;

double untouched_real() {
    double x;
    std::memcpy(&x, &untouched_bits, sizeof x);
    return x;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Expected {
    enum Kind { integer, real, unknown } kind;
    std::int32_t i;
    double x;
    bool refused;  // the value must end the run with a failure report
};

// What the independent reading makes of one blank-free token for an item.
Expected expect(const std::string& t, bool real) {
    if (!real) {
        // An integer is [sign] digits; anything else is refused.
        std::size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
        bool digits = i < t.size();
        for (std::size_t k = i; k < t.size(); ++k) digits = digits && t[k] >= '0' && t[k] <= '9';
        if (!digits) return {Expected::integer, 0, 0, true};
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(t.c_str(), &end, 10);
        // The magnitude may not pass 2147483647, so -2147483648 is refused.
        if (errno == ERANGE || v > 2147483647LL || v < -2147483647LL) {
            return {Expected::integer, 0, 0, true};
        }
        return {Expected::integer, static_cast<std::int32_t>(v), 0, false};
    }
    // A real of digits, points, exponent letters E and signs that strtod
    // takes whole must read as the same double.  Other texts (D exponents,
    // the exponent without letter, inf and nan, refused forms) are not
    // predicted here.
    if (t.find_first_not_of("0123456789.eE+-") != std::string::npos) return {Expected::unknown, 0, 0, false};
    char* end = nullptr;
    double x = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return {Expected::unknown, 0, 0, false};
    return {Expected::real, 0, x, false};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t count = (data[0] & 0x0f) % max_items + 1;
    const bool has_end_branch = (data[0] & 0x80) != 0;
    const unsigned kinds = data[1] | static_cast<unsigned>(data[2]) << 8;
    const char* text = reinterpret_cast<const char*>(data + 3);
    const std::size_t length = size - 3;

    std::int32_t ints[max_items];
    double reals[max_items];
    InItem items[max_items];
    for (std::size_t k = 0; k < count; ++k) {
        ints[k] = untouched_int;
        reals[k] = untouched_real();
        items[k] = (kinds >> k & 1) != 0 ? in_item(reals[k]) : in_item(ints[k]);
    }
    ReadStatus result = ReadStatus::complete;
    const int status = fuzz::run_statements([&] {
        result = read_free_form({37, no_unit, has_end_branch}, text, length, items, count);
    });
    const std::string input = fuzz::shown(text, length);

    if (status != -1 && status != 2) fuzz::finding("ended with status %d: \"%s\"", status, input.c_str());
    if (status == -1 && result == ReadStatus::end_of_file && !has_end_branch) {
        fuzz::finding("end of file without an end-of-file branch: \"%s\"", input.c_str());
    }

    // Only plain values separated by blanks: no comma, semicolon, slash or
    // repeat.  A line feed in a text in memory is an ordinary character.
    if (std::memchr(text, ',', length) || std::memchr(text, ';', length) ||
        std::memchr(text, '/', length) || std::memchr(text, '*', length)) {
        return 0;
    }
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < length;) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < length && text[j] != ' ' && text[j] != '\t') ++j;
        tokens.emplace_back(text + i, j - i);
        i = j;
    }

    auto untouched_from = [&](std::size_t first, const char* why) {
        for (std::size_t k = first; k < count; ++k) {
            const bool changed = (kinds >> k & 1) != 0 ? !same_bits(reals[k], untouched_real())
                                                       : ints[k] != untouched_int;
            if (changed) fuzz::finding("item %zu changed after %s: \"%s\"", k + 1, why, input.c_str());
        }
    };
    for (std::size_t k = 0; k < count; ++k) {
        const bool real = (kinds >> k & 1) != 0;
        if (k == tokens.size()) {
            // The text ends before item k + 1: end of file.
            const bool as_expected = has_end_branch
                                         ? status == -1 && result == ReadStatus::end_of_file
                                         : status == 2;
            if (!as_expected) fuzz::finding("no end of file at item %zu: \"%s\"", k + 1, input.c_str());
            untouched_from(k, "the end of file");
            return 0;
        }
        const Expected e = expect(tokens[k], real);
        if (e.kind == Expected::unknown) return 0;
        if (e.refused) {
            if (status != 2) fuzz::finding("item %zu not refused: \"%s\"", k + 1, input.c_str());
            untouched_from(k, "a refused value");
            return 0;
        }
        if (real ? !same_bits(reals[k], e.x) : ints[k] != e.i) {
            fuzz::finding("item %zu read as %.17g / %d, expected %.17g / %d: \"%s\"", k + 1,
                          reals[k], ints[k], e.x, e.i, input.c_str());
        }
    }
    if (status != -1 || result != ReadStatus::complete) {
        fuzz::finding("all %zu items read but the statement did not complete: \"%s\"", count,
                      input.c_str());
    }
    return 0;
}
