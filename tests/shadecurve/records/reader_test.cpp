#include "shadecurve/records/records.h"

#include "shadecurve/records/internal.h"

#include "shadecurve/records/probe_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using test_support::ScratchDir;

constexpr double untouched = -99.0;

// The driver reads Npoly from 128 characters: the argument filled with blanks.
std::string argument_text(const std::string& arg) { return arg + std::string(128 - arg.size(), ' '); }

std::int32_t read_integer_text(const std::string& arg) {
    std::int32_t v = -99;
    InItem item = in_item(v);
    const std::string text = argument_text(arg);
    EXPECT_EQ(read_free_form({37, no_unit, false}, text.data(), text.size(), &item, 1),
              ReadStatus::complete);
    return v;
}

TEST(FreeFormText, IntegerForms) {
    struct Row {
        const char* text;
        std::int32_t expected;  // -99: the item keeps its value
    } rows[] = {
        {"  -7", -7},
        {"+7", 7},
        {"2*5", 5},
        {"2147483647", 2147483647},
        {"-2147483647", -2147483647},
        {"0", 0},
        {",", -99},   // a comma before the first value: a null value
        {"/", -99},   // the slash ends the list
        {"2*", -99},  // a repeated null
        {"5 9", 5},   // the rest of the text is ignored
        {"5,9", 5},
        {"4/", 4},
        {"\t12\t", 12},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(read_integer_text(row.text), row.expected) << '"' << row.text << '"';
    }
}

bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from 0.0
}

TEST(FreeFormText, RealForms) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1 + 2^-53, exactly halfway between 1 and the next double: ties to even.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    struct Row {
        std::string text;
        double expected;
    } rows[] = {
        {"1.5D-3", 0.0015},
        {"1.5d-3", 0.0015},
        {"1.5e-3", 0.0015},
        {"1.5E-03", 0.0015},
        {"1.5-3", 0.0015},  // letterless exponent
        {"2+4", 20000.0},
        {"-Inf", -inf},
        {"INFINITY", inf},
        {"+inf", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {".", 0.0},
        {"-.", 0.0},  // a point alone is a positive zero
        {"-.e5", 0.0},
        {"-0.0", -0.0},
        {"5", 5.0},
        {"0.1", 0.1},
        {".5", 0.5},
        {"5.", 5.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {half, 1.0},
        {half + "1", std::nextafter(1.0, 2.0)},
        {"2*0.25", 0.25},
    };
    for (const Row& row : rows) {
        double v = untouched;
        InItem item = in_item(v);
        read_free_form({37, no_unit, false}, row.text.data(), row.text.size(), &item, 1);
        EXPECT_TRUE(same_double(v, row.expected)) << '"' << row.text << "\" read " << v;
    }
    double v = 0;
    InItem item = in_item(v);
    read_free_form({37, no_unit, false}, "nan", 3, &item, 1);
    EXPECT_TRUE(std::isnan(v));
}

// Every real text the reader takes must come out as the double that the C
// library's correctly rounded conversion gives: long mantissas, both ends of
// the exponent range, subnormals, and the decimal expansions of halfway
// points between neighbouring doubles, with either sign; and many short
// decimals, which take a shorter way.
TEST(FreeFormText, RealsAreTheNearestDouble) {
    std::uint64_t seed = 0x9e3779b97f4a7c15u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<std::string> texts = {"-1e-400", "1e308", "1.7976931348623157e308",
                                      "1.7976931348623158e308", "1.797693134862315807e308",
                                      "2.4703282292062327e-324", "2.4703282292062328e-324",
                                      "9007199254740993", "-9007199254740993.000000000000001"};
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = next();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        // The midpoint between x and its upper neighbour, to 40 digits: just
        // off or on the halfway point, so the last digits decide.
        const double up = std::nextafter(x, std::copysign(INFINITY, x));
        const long double mid = (static_cast<long double>(x) + up) / 2;
        std::snprintf(text, sizeof text, "%.*Le", static_cast<int>(next() % 40), mid);
        texts.push_back(text);
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(next() % 25), x);
        texts.push_back(text);
        std::snprintf(text, sizeof text, "%llu.%llue%d",
                      static_cast<unsigned long long>(next() % 100000000000u),
                      static_cast<unsigned long long>(next()),
                      static_cast<int>(next() % 700) - 350);
        texts.push_back(text);
    }
    // Short decimals, most of which are converted with one exact product or
    // quotient: digit strings about 2^53 and of 19 and 20 digits, powers of
    // ten about the exact 10^22, leading zeros, signs and zeros.
    for (const char* t : {"9007199254740992e22", "9007199254740993e22", "9007199254740992e-22",
                          "9007199254740993e-22", "1e22", "1e23", "1e-22", "1e-23", "-0",
                          "-0.0e5", "0.0000000000000000000001", "1234567890123456789",
                          "12345678901234567890", "1234567890123456789e-22",
                          "0.9007199254740993", "900719925474099.3e7", "4.9e-324", "-1.5e-3"})
        texts.push_back(t);
    for (int i = 0; i < 40000; ++i) {
        const int length = 1 + static_cast<int>(next() % 20);
        std::string digits;
        if (i % 5 == 0) {
            digits = std::to_string((std::uint64_t{1} << 53) - 2 + next() % 5);
        } else {
            for (int k = 0; k < length; ++k) digits += static_cast<char>('0' + next() % 10);
        }
        const std::size_t point = next() % (digits.size() + 1);
        std::string t;
        if (next() % 4 == 0) t.push_back('-');
        t.append(digits, 0, point);
        t.push_back('.');
        t.append(digits, point, std::string::npos);
        if (next() % 3 != 0) {
            t.push_back('e');
            t.append(std::to_string(static_cast<int>(next() % 61) - 30));
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double v = untouched;
        InItem item = in_item(v);
        read_free_form({37, no_unit, false}, t.data(), t.size(), &item, 1);
        const double expected = std::strtod(t.c_str(), nullptr);
        ASSERT_TRUE(same_double(v, expected)) << '"' << t << "\" read " << v;
    }
}

std::string values(const std::vector<double>& v) {
    std::string s;
    char text[40];
    for (double x : v) {
        std::snprintf(text, sizeof text, "%s%g", s.empty() ? "" : " ", x);
        s += text;
    }
    return s;
}

TEST(FreeFormText, SeparatorsNullsAndRepeats) {
    struct Row {
        const char* text;
        const char* expected;
        std::size_t given;  // elements that got a value
    } rows[] = {
        {"1 2 3 4 5 6 7", "1 2 3 4 5 6 7", 7},
        {"1,,3,4,5,6,7", "1 -99 3 4 5 6 7", 6},
        {"1,,,4,5,6,7", "1 -99 -99 4 5 6 7", 5},
        {",2,3,4,5,6,7", "-99 2 3 4 5 6 7", 6},
        {"1 2 3 / note", "1 2 3 -99 -99 -99 -99", 3},
        {"1 2 3/", "1 2 3 -99 -99 -99 -99", 3},
        {"7*0.5", "0.5 0.5 0.5 0.5 0.5 0.5 0.5", 7},
        {"3* 4 5 6 7", "-99 -99 -99 4 5 6 7", 4},
        {"3*,4 5 6 7", "-99 -99 -99 4 5 6 7", 4},
        {"2*1.5 3*2 1 9", "1.5 1.5 2 2 2 1 9", 7},
        {"9*1", "1 1 1 1 1 1 1", 7},  // cut off at the last item
        {"1;2;3;4;5;6;7", "1 2 3 4 5 6 7", 7},
        {"1;;3 4 5 6 7", "1 -99 3 4 5 6 7", 6},
        {"1\t2 ,  3 ,4\t,5 6 7", "1 2 3 4 5 6 7", 7},
        {"1 2 3 4 5 6 7 8 9", "1 2 3 4 5 6 7", 7},
        {"1 2", "1 2 -99 -99 -99 -99 -99", 2},  // the end of a text ends the list
        {"/", "-99 -99 -99 -99 -99 -99 -99", 0},
    };
    for (const Row& row : rows) {
        std::vector<double> v(7, untouched);
        InItem item = in_items(v.data(), 7);
        std::size_t given = 99;
        ReadStatus status = read_free_form({37, no_unit, true}, row.text, std::strlen(row.text),
                                           &item, 1, &given);
        const bool short_text = std::strcmp(row.text, "1 2") == 0;
        EXPECT_EQ(status, short_text ? ReadStatus::end_of_file : ReadStatus::complete) << row.text;
        EXPECT_EQ(values(v), row.expected) << '"' << row.text << '"';
        EXPECT_EQ(given, row.given) << '"' << row.text << '"';
    }
}

TEST(FreeFormText, RepeatedValueIsCheckedForEachItemKind) {
    std::int32_t n = 0;
    double x = 0, y = 0;
    InItem items[] = {in_item(n), in_item(x), in_item(y)};
    read_free_form({37, no_unit, false}, "2*5 7.5", 7, items, 3);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 7.5);

    std::int32_t big[2] = {0, 0};
    InItem two = in_items(big, 2);
    read_free_form({37, no_unit, false}, "200000000*3", 11, &two, 1);  // the largest count
    EXPECT_EQ(big[1], 3);
}

// Refused values end the run: each case runs in the probe.
TEST(FreeFormText, RefusedValuesEndTheRunNamingTheItem) {
    struct Row {
        const char* text;
        const char* kinds;
        const char* cause;
    } rows[] = {
        {"2147483648", "i", "Integer overflow while reading item 1"},
        {"-2147483648", "i", "Integer overflow while reading item 1"},
        {"1 99999999999", "ii", "Integer overflow while reading item 2"},
        {"4.0", "i", "Bad integer for item 1 in list input"},
        {"1e2", "i", "Bad integer for item 1 in list input"},
        {"x", "i", "Bad integer for item 1 in list input"},
        {"-", "i", "Bad integer for item 1 in list input"},
        {"-2*5", "i", "Bad integer for item 1 in list input"},  // a sign before a repeat count
        {"9999999999x", "i", "Bad integer for item 1 in list input"},
        {"0*5", "i", "Zero repeat count in item 1 of list input"},
        {"1 200000001*3", "ii", "Repeat count overflow in item 2 of list input"},
        {"2*x", "di", "Bad real number in item 1 of list input"},
        {"2*1.5", "di", "Bad integer for item 2 in list input"},
        {"1 2 1.5Q-3", "ddd", "Bad real number in item 3 of list input"},
        {"1.5e", "d", "Bad real number in item 1 of list input"},
        {"1.5e+", "d", "Bad real number in item 1 of list input"},
        {"1..5", "d", "Bad real number in item 1 of list input"},
        {"1.5x", "d", "Bad real number in item 1 of list input"},
        {"infin", "d", "Bad real number in item 1 of list input"},
        {"0x1p3", "d", "Bad real number in item 1 of list input"},
        {"+", "d", "Bad real number in item 1 of list input"},
        {"e5", "d", "Bad real number in item 1 of list input"},
        {"1.5*2", "d", "Bad real number in item 1 of list input"},
        {"    ", "i", "End of file"},
        {"", "i", "End of file"},
        {"1 2", "ddd", "End of file"},
    };
    ScratchDir dir;
    for (const Row& row : rows) {
        auto result = probe::run(dir, {"readtext", "37", row.text, row.kinds});
        EXPECT_EQ(result.err, probe::report(37, row.cause)) << '"' << row.text << '"';
        EXPECT_EQ(result.status, 2) << row.text;
        EXPECT_EQ(result.out, "") << row.text;
    }
}

// How the records reach the reader: from a file, or through a pipe (whose
// size says nothing about what will come through it).
enum class Through { file, pipe };

// Reads seven-value records from a file or a pipe until its end, one line
// of the transcript per statement: the values, or "eof" and the values.
std::string read_records(const std::string& content, Through through = Through::file) {
    ScratchDir dir;
    std::string name = (dir / "data.txt").string();
    int ends[2] = {-1, -1};
    if (through == Through::file) {
        test_support::write_file(dir / "data.txt", content);
    } else {
        // The whole content goes into the pipe before the reading starts.
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(content.size()));
        EXPECT_EQ(write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(ends[1]);
        name = "/proc/self/fd/" + std::to_string(ends[0]);
        // A reader that held the pipe open for writing would wait forever
        // for its end: the alarm ends the test instead.
        alarm(10);
    }
    open_unit({54, 1, false}, name.data(), name.size(), OpenStatus::old);
    std::string transcript;
    for (int guard = 0; guard < 10; ++guard) {
        std::vector<double> v(7, untouched);
        InItem items[] = {in_item(v[0]), in_items(v.data() + 1, 3), in_items(v.data() + 4, 3)};
        ReadStatus status = read_free_form({57, 1, true}, items, 3);
        transcript += (status == ReadStatus::end_of_file ? "eof " : "") + values(v) + "\n";
        if (status == ReadStatus::end_of_file) break;
    }
    close_unit({68, 1, false});
    if (ends[0] >= 0) close(ends[0]);
    alarm(0);
    return transcript;
}

TEST(FreeFormFile, RecordsAndTheirEnds) {
    const std::string eof = "eof -99 -99 -99 -99 -99 -99 -99\n";
    // A CR LF line end split by the end of the first 8192-byte read.
    std::string split = "1 2 3 4 5 6 7";
    split += std::string(8191 - split.size(), ' ') + "\r\n8 9 10 11 12 13 14\r\n";
    // The same with the seventh value ending right before the split CR: a
    // CR taken as a character there would make "7\r" a bad value.
    std::string split_value = "1 2 3 4 5 6";
    split_value += std::string(8190 - split_value.size(), ' ') + "7\r\n8 9 10 11 12 13 14\r\n";
    struct Row {
        std::string content;
        std::string expected;
    } rows[] = {
        {split, "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n" + eof},
        {split_value, "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n" + eof},
        // A record goes on over lines; the rest of its last line is skipped.
        {"1 2 3\n4 5 6 7 8\n9 10 11 12 13 14 15\n",
         "1 2 3 4 5 6 7\n9 10 11 12 13 14 15\n" + eof},
        {"1 2 3 4 5 6 7\r\n\r\n8 9 10 11 12 13 14\r\n", "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n" + eof},
        {"\n  \n1 2 3 4 5 6 7\n\n\t\n8 9 10 11 12 13 14\n\n", "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n" + eof},
        // The end of the file counts once as a line end...
        {"1 2 3 4 5 6 7", "1 2 3 4 5 6 7\n" + eof},
        {"1 2 3 4 5 6 7  ", "1 2 3 4 5 6 7\n" + eof},
        {"1 2 3 4 5 6 7,", "1 2 3 4 5 6 7\n" + eof},
        // ...but not for the skip of text after the last value.
        {"1 2 3 4 5 6 7 8", "eof 1 2 3 4 5 6 7\n"},
        {"1 2 3 4 5 6 7 8\n", "1 2 3 4 5 6 7\n" + eof},
        {"", eof},
        {"   \n\n", eof},
        {"1 2 3\n", "eof 1 2 3 -99 -99 -99 -99\n"},
        // A semicolon first on a line is a null value; a comma there is the separator.
        {"1 2 3\n;5 6 7 8\n", "1 2 3 -99 5 6 7\n" + eof},
        {"1 2 3\n  ,5 6 7 8\n", "1 2 3 5 6 7 8\n" + eof},
        {"1,2,\n,4 5 6 7\n", "1 2 -99 4 5 6 7\n" + eof},
        {"1 2 3 4 5 6 7\n/\n8 9 10 11 12 13 14\n",
         "1 2 3 4 5 6 7\n-99 -99 -99 -99 -99 -99 -99\n8 9 10 11 12 13 14\n" + eof},
        {"1 2 3 4 5 6\n7*\n", "1 2 3 4 5 6 -99\n" + eof},  // a repeat cut off at the last item
        // A slash or a second comma after the last value is text on its line:
        // on a last line without a line feed its skip meets the end.
        {"1 2 3 4 5 6 7 /", "eof 1 2 3 4 5 6 7\n"},
        {"1 2 3 4 5 6 7,,", "eof 1 2 3 4 5 6 7\n"},
        {"1 2 3 /", "eof 1 2 3 -99 -99 -99 -99\n"},
        {"1 2 3 /  ", "eof 1 2 3 -99 -99 -99 -99\n"},
        {"1 2 3 /\n", "1 2 3 -99 -99 -99 -99\n" + eof},
        {"1 2 3 4 5 6 7,,\n", "1 2 3 4 5 6 7\n" + eof},
        // A comma before a statement's first value is a null value on the
        // line where the statement begins, and the separator on a later one.
        {",5 1 1 1 1 1 1\n", "-99 5 1 1 1 1 1\n" + eof},
        {"1 2 3 4 5 6 7\n\n,5 1 1 1 1 1 1\n", "1 2 3 4 5 6 7\n5 1 1 1 1 1 1\n" + eof},
        {"\n  ,,5 1 1 1 1 1\n", "-99 5 1 1 1 1 1\n" + eof},
    };
    for (const Row& row : rows) {
        for (const Through through : {Through::file, Through::pipe}) {
            EXPECT_EQ(read_records(row.content, through), row.expected)
                << '"' << row.content << (through == Through::pipe ? "\" through a pipe" : "\"");
        }
    }
}

// However long a value's text, the reader keeps a bounded part of it: the
// significant digits its conversion needs and a count of the others, which
// still place the point.
TEST(FreeFormFile, LongDigitStringsReadAsTheirValuesInBoundedStorage) {
    const std::string zeros(1 << 20, '0');
    const struct {
        std::string text;
        double expected;
    } rows[] = {
        {"1" + zeros, std::numeric_limits<double>::infinity()},
        {"0." + zeros + "1", 0.0},
        {zeros + "7.5", 7.5},
        {"1" + zeros + "e-1048576", 1.0},
        {"0." + zeros + "25e1048577", 2.5},
        {"-0." + zeros + "25D+1048577", -2.5},
        {"0." + zeros + "25+1048578", 25.0},  // the letterless exponent
        {"1e" + zeros + "2", 100.0},
        {"1e-" + zeros, 1.0},
        // 1 + 2^-53 rounds to 1 by ties to even, unless a digit a megabyte
        // further on lifts it above the tie.
        {"1.00000000000000011102230246251565404236316680908203125" + zeros, 1.0},
        {"1.00000000000000011102230246251565404236316680908203125" + zeros + "1",
         std::nextafter(1.0, 2.0)},
    };
    std::string content;
    for (const auto& row : rows) content += row.text + " 0 0 0 0 0 0\n";
    ScratchDir dir;
    test_support::write_file(dir / "long.txt", content);
    const std::string name = (dir / "long.txt").string();
    open_unit({54, 1, false}, name.data(), name.size(), OpenStatus::old);
    for (const auto& row : rows) {
        double v[7];
        InItem item = in_items(v, 7);
        ASSERT_EQ(read_free_form({57, 1, false}, &item, 1), ReadStatus::complete);
        EXPECT_TRUE(same_double(v[0], row.expected)) << row.text.substr(0, 60) << ": " << v[0];
    }
    close_unit({68, 1, false});

    std::int32_t n = 0;
    InItem item = in_item(n);
    const std::string integer = zeros + "2147483647";
    read_free_form({37, no_unit, false}, integer.data(), integer.size(), &item, 1);
    EXPECT_EQ(n, 2147483647);
    const std::string count = zeros + "2*" + zeros + "3";
    std::int32_t pair[2] = {0, 0};
    InItem two = in_items(pair, 2);
    read_free_form({37, no_unit, false}, count.data(), count.size(), &two, 1);
    EXPECT_EQ(pair[1], 3);
    EXPECT_LE(records::gather_capacity(), records::gather_bound);
}

TEST(FreeFormFile, ValuesAndLinesOfAnyLength) {
    // A mantissa of 100,000 digits, read across many buffer refills, decides
    // the rounding of a tie only by its last digit.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    std::string tail(100000 - half.size(), '0');
    tail.back() = '1';
    // A line of a megabyte after the seventh value is skipped.
    std::string skipped;
    for (int i = 0; i < 250000; ++i) skipped += " 1.5";
    const std::string content = "2 " + half + tail + " 3 4 5 6 7" + skipped + "\n8 9 10 11 12 13 14\n";

    ScratchDir dir;
    test_support::write_file(dir / "long.txt", content);
    const std::string name = (dir / "long.txt").string();
    open_unit({54, 1, false}, name.data(), name.size(), OpenStatus::old);
    double v[7];
    InItem item = in_items(v, 7);
    ASSERT_EQ(read_free_form({57, 1, false}, &item, 1), ReadStatus::complete);
    EXPECT_EQ(v[1], std::nextafter(1.0, 2.0));
    EXPECT_EQ(v[6], 7.0);
    ASSERT_EQ(read_free_form({57, 1, false}, &item, 1), ReadStatus::complete);
    EXPECT_EQ(v[0], 8.0);
    EXPECT_EQ(v[6], 14.0);
    close_unit({68, 1, false});
}

TEST(FreeFormFile, FailuresNameTheUnitAndFile) {
    ScratchDir dir;
    test_support::write_file(dir / "data.txt", "1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n");
    test_support::write_file(dir / "short.txt", "1 2 3\n");
    auto bad = probe::run(dir, {"open", "1", "54", "data.txt", "old", "read", "1", "57", "ddddddd",
                                "eof", "read", "1", "57", "ddddddd", "eof"});
    EXPECT_EQ(bad.err, probe::report(57, 1, "data.txt", "Bad real number in item 3 of list input"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, " ok 1 2 3 4 5 6 7\n");

    auto end = probe::run(dir, {"open", "1", "54", "short.txt", "old", "read", "1", "57", "ddddddd",
                                "noeof"});
    EXPECT_EQ(end.err, probe::report(57, 1, "short.txt", "End of file"));
    EXPECT_EQ(end.status, 2);
}

}  // namespace
