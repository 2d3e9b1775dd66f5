/*
 * Compares the exact bytes that formatted and free-form write statements leave in a file. Most
 * cases run inside the test process: unit 2 is opened on a new file, one statement is written, the
 * unit is closed and the file is read back, so an expected string is the whole output with its
 * newlines. Format errors end the run, so those cases go through the probe and check its report
 * and exit status as well.
 */
#include "shadecurve/records/records.h"

#include "shadecurve/records/probe_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using test_support::ScratchDir;

// What one formatted write statement puts in a fresh file.
std::string written(const char* format, const std::vector<OutItem>& items) {
    // The directory is new for each call, so the result holds this statement's output alone. The
    // unit must be closed before the file is read, because output may still be in the buffer until
    // then; closing also leaves unit 2 free for the next call.
    ScratchDir dir;
    const std::string name = (dir / "out.dat").string();
    open_unit({85, 2, false}, name.data(), name.size(), OpenStatus::none);
    write_formatted({86, 2, false}, format, items.data(), items.size());
    close_unit({116, 2, false});
    return test_support::read_file(name);
}

std::string e_field(const char* format, double x) { return written(format, {out_item(x)}); }

// With 1P one digit stands before the point and the exponent is adjusted to match. 12345.678 has
// the digits 1.2345678 and exponent 4, which seven decimals show in full and five round to
// 1.23457. An exponent of three digits takes the place of the E, so the field keeps its width:
// 1.0e-100 ends in "-100". Negative zero keeps its sign, while NaN shows none.
TEST(FormattedOutput, ScaledEFields) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double value;
        const char* e15_7;
        const char* e12_5;
    } rows[] = {
        {0.0, "  0.0000000E+00", " 0.00000E+00"},
        {-0.0, " -0.0000000E+00", "-0.00000E+00"},
        {-1.0, " -1.0000000E+00", "-1.00000E+00"},
        {12345.678, "  1.2345678E+04", " 1.23457E+04"},
        {0.00123456789, "  1.2345679E-03", " 1.23457E-03"},
        {9.999999995, "  1.0000000E+01", " 1.00000E+01"},  // the carry runs past the first digit
        {1.0e-100, "  1.0000000-100", " 1.00000-100"},
        {1.0e300, "  1.0000000+300", " 1.00000+300"},
        {std::numeric_limits<double>::denorm_min(), "  4.9406565-324", " 4.94066-324"},
        {std::numeric_limits<double>::max(), "  1.7976931+308", " 1.79769+308"},
        // Exact halves round up, where rounding to nearest-even would not.
        {100000005.0, "  1.0000001E+08", " 1.00000E+08"},
        {1000005.0, "  1.0000050E+06", " 1.00001E+06"},
        {-2.5e-5, " -2.5000000E-05", "-2.50000E-05"},
        {1.0e99, "  1.0000000E+99", " 1.00000E+99"},
        {inf, "      +Infinity", "   +Infinity"},
        {-inf, "      -Infinity", "   -Infinity"},
        {nan, "            NaN", "         NaN"},
        {-nan, "            NaN", "         NaN"},
    };
    // Each value goes through both widths because the rounding falls on a different digit: 1000005
    // is exact with seven decimals but an exact half with five.
    for (const Row& row : rows) {
        EXPECT_EQ(e_field("(1PE15.7)", row.value), std::string(row.e15_7) + "\n") << row.value;
        EXPECT_EQ(e_field("(1PE12.5)", row.value), std::string(row.e12_5) + "\n") << row.value;
    }
}

// The scale factor moves the point and the exponent makes up for it. For 12345.678 in E12.5, 2P
// shows two digits before the point and four after, 12.3457E+03. A factor of -1 puts one zero
// after the point and leaves four digits, 0.01235E+06, and -5 uses up all five places. Infinity is
// shortened as the field narrows: "+Infinity" needs 9 columns, "Infinity" 8, "+Inf" 4 and "Inf" 3.
// The minus sign cannot be dropped, so -Infinity in 3 columns gives stars.
TEST(FormattedOutput, OtherScaleFactorsAndNarrowFields) {
    struct Row {
        const char* format;
        double value;
        const char* expected;
    } rows[] = {
        {"(E12.5)", 1.0, " 0.10000E+01"},  // scale factor 0 before any P
        {"(E11.5)", -1.0, "-.10000E+01"},  // no room left for the zero before the point
        {"(0PE12.5)", 12345.678, " 0.12346E+05"},
        {"(-1PE12.5)", 12345.678, " 0.01235E+06"},
        {"(-5PE12.5)", 12345.678, "*"},  // no digit left to show
        {"(2PE12.5)", 12345.678, " 12.3457E+03"},
        {"(1PE12.5)", 1.0e-99, " 1.00000E-99"},
        {"(1PE9.2)", -1.0e100, "-1.00+100"},
        {"(1PE8.2)", -1.0e100, "********"},
        {"(1PE8.2)", std::numeric_limits<double>::infinity(), "Infinity"},
        {"(1PE8.2)", -std::numeric_limits<double>::infinity(), "    -Inf"},
        {"(1PE4.1)", std::numeric_limits<double>::infinity(), "+Inf"},
        {"(1PE3.1)", std::numeric_limits<double>::infinity(), "Inf"},
        {"(1PE3.1)", -std::numeric_limits<double>::infinity(), "***"},
        {"(1PE2.1)", std::numeric_limits<double>::quiet_NaN(), "**"},
        {"(1pe12.5)", 2.0, " 2.00000E+00"},
        {"( 1P E12.5 )", 2.0, " 2.00000E+00"},
        {"(1P,E12.5)", 2.0, " 2.00000E+00"},
    };
    for (const Row& row : rows) {
        // A single star in the table stands for a field of 12 stars, the width of E12.5. The other
        // starred rows are spelled out in full and compared as they are.
        if (std::strcmp(row.expected, "*") == 0) {
            EXPECT_EQ(e_field(row.format, row.value), "************\n") << row.format;
        } else {
            EXPECT_EQ(e_field(row.format, row.value), std::string(row.expected) + "\n")
                << row.format << ' ' << row.value;
        }
    }
}

// The sign counts towards the width, so -12 fits I3 and -123 does not, and a number that does not
// fit turns the whole field into stars instead of being cut. I0 takes just the columns it needs.
// INT32_MIN fills I11 exactly, and its magnitude has no positive 32-bit value, so it cannot simply
// be negated.
TEST(FormattedOutput, IntegerFields) {
    struct Row {
        const char* format;
        std::int32_t value;
        const char* expected;
    } rows[] = {
        {"(I4)", 4, "   4"},
        {"(I4)", -20, " -20"},
        {"(I3)", 1, "  1"},
        {"(I3)", 1000, "***"},
        {"(I4)", 12345, "****"},
        {"(I3)", -12, "-12"},
        {"(I3)", -123, "***"},
        {"(I11)", INT32_MIN, "-2147483648"},
        {"(I0)", -345, "-345"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(written(row.format, {out_item(row.value)}), std::string(row.expected) + "\n")
            << row.format << ' ' << row.value;
    }
}

TEST(FormattedOutput, TheProgramsRecords) {
    const std::int32_t npoly = 4, j = 4;
    // An array passed through out_items is one entry in the item list but feeds one descriptor per
    // value, so three offsets use up the three repeats of the group.
    const double offsets[3] = {0.0, -0.5, -0.25};
    const double chisq = 1.5;
    const double coef[4] = {1.0, 0.0, -2.0, 0.0};
    EXPECT_EQ(written("(I4,3(1PE15.7))", {out_item(npoly), out_items(offsets, 3)}),
              "   4  0.0000000E+00 -5.0000000E-01 -2.5000000E-01\n");
    // Four coefficients meet a group repeated 100 times: the record ends after the fourth, without
    // blanks for the 96 unused repeats.
    EXPECT_EQ(written("(A,I3,A,1PE12.5,A,100(1PE15.7))",
                      {out_text("j="), out_item(j), out_text("; chisq="), out_item(chisq),
                       out_text("; "), out_items(coef, 4)}),
              "j=  4; chisq= 1.50000E+00;   1.0000000E+00  0.0000000E+00 -2.0000000E+00  "
              "0.0000000E+00\n");
    EXPECT_EQ(written("(100(1PE15.7))", {out_items(coef, 2)}),
              "  1.0000000E+00  0.0000000E+00\n");
}

// Output stops at the first data descriptor that has no item left, and an array of length 0 counts
// as no item. When items are left at the closing parenthesis, a new record starts. In the fourth
// row the first record takes 1, 1 and 2, and the group alone then takes 3 and 4, and last 5,
// without going back to I4.
TEST(FormattedOutput, ItemsRunningOutOrRemaining) {
    const std::int32_t one = 1;
    const double x[5] = {1, 2, 3, 4, 5};
    struct Row {
        const char* format;
        std::vector<OutItem> items;
        const char* expected;
    } rows[] = {
        {"(100(1PE15.7))", {}, "\n"},  // no items: an empty line
        {"(I4,3(1PE15.7))", {}, "\n"},
        {"(I4,3(1PE15.7))", {out_item(one)}, "   1\n"},  // the walk stops at E
        {"(I4,3(1PE15.7))", {out_item(one), out_items(x, 0)}, "   1\n"},
        // Items remain at the end: a new line, resuming at the last group.
        {"(I4,2(1PE12.5))",
         {out_item(one), out_items(x, 5)},
         "   1 1.00000E+00 2.00000E+00\n 3.00000E+00 4.00000E+00\n 5.00000E+00\n"},
        // No group: resume at the start, with the scale factor kept.
        {"(E12.5,1PE12.5)", {out_items(x, 3)}, " 0.10000E+01 2.00000E+00\n 3.00000E+00\n"},
        {"(2(I3,2(I2)))", {out_items(&one, 1), out_item(one), out_item(one), out_item(one)},
         "  1 1 1  1\n"},
        {"(A,A)", {out_text("ab"), out_text(""), out_text("cd")}, "ab\ncd\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(written(row.format, row.items), row.expected) << row.format;
    }
}

// The first record is one item of 20000 bytes, the second 1000 fields of 15 bytes. Since 546
// fields make 8190 bytes, a block of 8192 would end inside the next field, so a record has to
// survive being split there.
TEST(FormattedOutput, RecordsLongerThanTheBuffer) {
    const std::string text(20000, 'x');
    EXPECT_EQ(written("(A)", {out_text(text.data(), text.size())}), text + "\n");
    std::vector<double> many(1000, 0.5);
    std::string line;
    for (int i = 0; i < 1000; ++i) line += "  5.0000000E-01";
    EXPECT_EQ(written("(1000(1PE15.7))", {out_items(many.data(), many.size())}), line + "\n");
}

// One blank is added in front and the string's own blanks stay at both ends, so two leading blanks
// become three. An empty string still gives a record, made of that one blank.
TEST(FreeFormOutput, ABlankThenTheStringAsItIs) {
    ScratchDir dir;
    const std::string name = (dir / "usage.txt").string();
    open_unit({85, 2, false}, name.data(), name.size(), OpenStatus::none);
    const char text[] = "  If Npoly>0 - do all powers. ";
    // The length leaves out the terminating null character, which would otherwise be written to
    // the file.
    write_free_form({29, 2, false}, text, sizeof text - 1);
    write_free_form({30, 2, false}, "", 0);
    close_unit({116, 2, false});
    EXPECT_EQ(test_support::read_file(name), "   If Npoly>0 - do all powers. \n \n");
}

// In the last row "j=" already fits its descriptor when item 2 is refused, yet it must not show up
// in the file: a record is written whole or not at all. Items are counted from 1 in the report.
TEST(FormattedOutput, FormatsThatDoNotFitTheItemsEndTheRun) {
    struct Row {
        const char* format;
        std::vector<std::string> items;
        const char* cause;
    } rows[] = {
        {"(I4", {"i:1"}, "Bad format '(I4'"},
        {"(I4,X)", {"i:1"}, "Bad format '(I4,X)'"},
        {"(3I4)", {"i:1"}, "Bad format '(3I4)'"},
        {"(E12)", {"d:1"}, "Bad format '(E12)'"},
        {"(1P)", {"d:1"}, "Bad format '(1P)'"},  // items but no data descriptor
        {"(I4)", {"d:1"}, "Item 1 does not fit edit descriptor I"},
        {"(A,1PE12.5)", {"s:j=", "i:2"}, "Item 2 does not fit edit descriptor E"},
    };
    ScratchDir dir;
    for (const Row& row : rows) {
        // The line said first shows that earlier output survives the refusal. The file is shared
        // by the rows, but the first write after opening cuts its old contents, so one "kept" line
        // is expected each time.
        std::vector<std::string> args = {"open", "2", "85", "out.dat", "new", "say", "2", "80", "kept",
                                         "fmt", "2", "86", row.format,
                                         std::to_string(row.items.size())};
        // The items follow their count, which tells the probe how many of the words after the
        // format belong to the statement.
        args.insert(args.end(), row.items.begin(), row.items.end());
        auto result = probe::run(dir, args);
        EXPECT_EQ(result.err, probe::report(86, 2, "out.dat", row.cause)) << row.format;
        EXPECT_EQ(result.status, 2);
        // Nothing of the refused statement is written; what came before is kept.
        EXPECT_EQ(test_support::read_file(dir / "out.dat"), " kept\n") << row.format;
    }
}

}  // namespace
