// The built program, run in a scratch directory as a user's shell runs it:
// standard output, standard error, exit status and vign_params.dat, byte
// for byte.
#include "support/scratch_dir.h"
#include "support/shadecurve_report.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::shadecurve_report;
using test_support::write_file;

RunResult run_shadecurve(const ScratchDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    return test_support::run(SHADECURVE_EXE, args, options);
}

// Runs the program in `dir` as a user to whom permission bits apply.
RunResult run_unprivileged(const ScratchDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    return test_support::run_unprivileged(SHADECURVE_EXE, args, options);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

// A vign_params.dat from an earlier run, with a fixed old time stamp, for
// the runs that must end before they open it.
struct EarlierParams {
    explicit EarlierParams(const ScratchDir& dir) : file(dir / "vign_params.dat") {
        write_file(file, content);
        fs::last_write_time(file, stamp);
    }
    void expect_untouched(const std::string& what) const {
        EXPECT_EQ(read_file(file), content) << what;
        EXPECT_EQ(fs::last_write_time(file), stamp) << what;
    }
    static constexpr char content[] = "   2  1.0000000E+00  0.0000000E+00  0.0000000E+00\n";
    fs::path file;
    fs::file_time_type stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
};

// Coefficients of r^0 .. r^4.
using Poly = std::array<double, 5>;

double eval(const Poly& c, double r) {
    double v = 0;
    for (std::size_t k = c.size(); k-- > 0;) v = v * r + c[k];
    return v;
}

// n records at r = 0 .. 1 whose logarithms follow known polynomials: the
// first triple is (2, 4, 1) times exp(mean(r)), so the totals stand exactly
// as 2 : 4 : 1 and the offsets are ln(1/2), 0 and ln(1/4), and channel 4
// is mean(r) + ln(7/3); the second triple is exp(q[p](r)).  With no q the
// second triple is all zero.
std::string shaded(int n, const Poly& mean, const std::array<Poly, 3>* q) {
    std::string text;
    char line[256];
    for (int k = 0; k < n; ++k) {
        const double r = static_cast<double>(k) / (n - 1);
        const double a = std::exp(eval(mean, r));
        const double b1 = q != nullptr ? std::exp(eval((*q)[0], r)) : 0.0;
        const double b2 = q != nullptr ? std::exp(eval((*q)[1], r)) : 0.0;
        const double b3 = q != nullptr ? std::exp(eval((*q)[2], r)) : 0.0;
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", r, 2 * a,
                      4 * a, a, b1, b2, b3);
        text += line;
    }
    return text;
}

const Poly mean_poly = {8.0, 0.03, -0.55, 0.08, -0.02};
const std::array<Poly, 3> channel_polys = {{{-0.03, 0.02, -0.36, 0.05, -0.01},
                                            {-0.01, 0.015, -0.34, 0.045, -0.012},
                                            {-0.05, 0.025, -0.38, 0.055, -0.008}}};
const Poly even_mean = {8.0, 0.0, -0.55, 0.0, 0.0};
const std::array<Poly, 3> even_channels = {{{-0.03, 0.0, -0.36, 0.0, 0.0},
                                            {-0.01, 0.0, -0.34, 0.0, 0.0},
                                            {-0.05, 0.0, -0.38, 0.0, 0.0}}};

// The fitted constants are the polynomials' constants less the offsets:
// -0.03 + ln 2 = 0.66314718056, -0.05 + ln 4 = 1.33629436112 and
// 8 + ln(7/3) = 8.84729786039; the offsets ln(1/2) = -0.69314718056 and
// ln(1/4) = -1.38629436112 (ln 2, ln 4 and ln(7/3) to 40 digits with
// Python's decimal module).
const char offsets[] = " -6.9314718E-01  0.0000000E+00 -1.3862944E+00\n";

// A report line: "j=", the channel, the chi-square, then the same fields
// as the channel's record.  The chi-square of exact data is rounding noise,
// so only its size is checked.
void expect_report(const std::string& line, int j, const std::string& record) {
    ASSERT_GE(line.size(), 27u) << line;
    EXPECT_EQ(line.substr(0, 13), "j=  " + std::to_string(j) + "; chisq=") << line;
    EXPECT_LT(std::strtod(line.substr(13, 12).c_str(), nullptr), 1e-20) << line;
    EXPECT_EQ(line.substr(25, 2), "; ") << line;
    EXPECT_EQ(line.substr(27) + "\n", record) << line;
}

TEST(Shadecurve, UsageForAnyOtherNumberOfArguments) {
    const std::string usage = " Arguments: dat_file [-]Npoly\n"
                              "   If Npoly<0 - do only even powers;\n"
                              "   If Npoly>0 - do all powers.\n";
    const std::vector<std::vector<std::string>> calls = {{}, {"data.txt"}, {"data.txt", "3", "x"}};
    for (const auto& args : calls) {
        ScratchDir dir;
        EarlierParams earlier(dir);
        write_file(dir / "data.txt", "garbage\n");
        auto result = run_shadecurve(dir, args);
        EXPECT_EQ(result.out, usage) << args.size();
        EXPECT_EQ(result.err, "") << args.size();
        EXPECT_EQ(result.status, 0) << args.size();
        earlier.expect_untouched(std::to_string(args.size()) + " arguments");
    }
}

TEST(Shadecurve, FitsKnownPolynomialsToTheLastPrintedDigit) {
    struct Row {
        const char* npoly;
        const Poly* mean;
        const std::array<Poly, 3>* channels;
        std::string expected;  // vign_params.dat
    } rows[] = {
        {"5", &mean_poly, &channel_polys,
         "   5" + std::string(offsets) +
             "  6.6314718E-01  2.0000000E-02 -3.6000000E-01  5.0000000E-02 -1.0000000E-02\n"
             " -1.0000000E-02  1.5000000E-02 -3.4000000E-01  4.5000000E-02 -1.2000000E-02\n"
             "  1.3362944E+00  2.5000000E-02 -3.8000000E-01  5.5000000E-02 -8.0000000E-03\n"
             "  8.8472979E+00  3.0000000E-02 -5.5000000E-01  8.0000000E-02 -2.0000000E-02\n"},
        // Even powers: the header shows 4, and coefficients 2 and 4 are held
        // at exactly zero, not fitted to rounding noise.
        {"-4", &even_mean, &even_channels,
         "   4" + std::string(offsets) +
             "  6.6314718E-01  0.0000000E+00 -3.6000000E-01  0.0000000E+00\n"
             " -1.0000000E-02  0.0000000E+00 -3.4000000E-01  0.0000000E+00\n"
             "  1.3362944E+00  0.0000000E+00 -3.8000000E-01  0.0000000E+00\n"
             "  8.8472979E+00  0.0000000E+00 -5.5000000E-01  0.0000000E+00\n"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        write_file(dir / "data.txt", shaded(101, *row.mean, row.channels));
        auto result = run_shadecurve(dir, {"data.txt", row.npoly});
        EXPECT_EQ(result.err, "") << row.npoly;
        EXPECT_EQ(result.status, 0) << row.npoly;
        const std::string params = read_file(dir / "vign_params.dat");
        EXPECT_EQ(params, row.expected) << row.npoly;
        const auto records = lines(params);
        const auto report_lines = lines(result.out);
        ASSERT_EQ(report_lines.size(), 4u) << result.out;
        ASSERT_EQ(records.size(), 5u) << params;
        for (int j = 1; j <= 4; ++j) {
            expect_report(report_lines[static_cast<std::size_t>(j - 1)], j,
                          records[static_cast<std::size_t>(j)] + "\n");
        }
    }
}

TEST(Shadecurve, AllZeroSecondTripleFitsOnlyTheMeanChannel) {
    ScratchDir dir;
    const Poly quadratic = {8.0, 0.03, -0.55, 0.0, 0.0};
    write_file(dir / "data.txt", shaded(41, quadratic, nullptr));
    auto result = run_shadecurve(dir, {"data.txt", "3"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::string zeros = "  0.0000000E+00  0.0000000E+00  0.0000000E+00\n";
    const std::string mean_record = "  8.8472979E+00  3.0000000E-02 -5.5000000E-01\n";
    EXPECT_EQ(read_file(dir / "vign_params.dat"),
              "   3" + std::string(offsets) + zeros + zeros + zeros + mean_record);
    const auto report_lines = lines(result.out);
    ASSERT_EQ(report_lines.size(), 1u) << result.out;
    expect_report(report_lines[0], 4, mean_record);
}

TEST(Shadecurve, OneNonzeroSecondTripleValueFitsEveryChannel) {
    // Every other second-triple value is zero, whose logarithm is -inf; at
    // r = 0 the basis terms -inf * 0 make the right-hand side NaN, and the
    // elimination spreads it to every fitted coefficient and the
    // chi-square.  The held odd powers stay zero.
    std::string text = shaded(21, even_mean, nullptr);
    const std::string fifth = "0.20000000000000001 ";
    const auto at = text.find(fifth);
    ASSERT_NE(at, std::string::npos);
    const auto line_end = text.find('\n', at);
    text.replace(line_end - 3, 3, "0.5 0");  // bval(2) and bval(3) of record 5
    ScratchDir dir;
    write_file(dir / "data.txt", text);
    auto result = run_shadecurve(dir, {"data.txt", "-4"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::string nan_record = "            NaN  0.0000000E+00            NaN  0.0000000E+00";
    const auto report_lines = lines(result.out);
    ASSERT_EQ(report_lines.size(), 4u) << result.out;
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(report_lines[static_cast<std::size_t>(j - 1)],
                  "j=  " + std::to_string(j) + "; chisq=         NaN; " + nan_record);
    }
    const std::string mean_record = "  8.8472979E+00  0.0000000E+00 -5.5000000E-01  0.0000000E+00\n";
    expect_report(report_lines[3], 4, mean_record);
    EXPECT_EQ(read_file(dir / "vign_params.dat"), "   4" + std::string(offsets) + nan_record +
                                                      "\n" + nan_record + "\n" + nan_record +
                                                      "\n" + mean_record);
}

TEST(Shadecurve, OffsetsFromTheLargestTotalThatIsNotNaN) {
    struct Row {
        const char* what;
        std::string data;
        const char* header;
    } rows[] = {
        {"equal totals", "0 1 2 3 1 1 1\n0.5 3 2 1 1 1 1\n1 2 2 2 1 1 1\n",
         "   2  0.0000000E+00  0.0000000E+00  0.0000000E+00"},
        // Red's total is NaN, so green's 9300 is the largest: blue's offset
        // is ln(7600/9300) = -0.2018661529 (Python's decimal module).
        {"a NaN total first",
         "0 3000 3400 2800 1 1 1\n0.5 nan 3200 2600 1 1 1\n1 2400 2700 2200 1 1 1\n",
         "   2            NaN  0.0000000E+00 -2.0186615E-01"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        write_file(dir / "data.txt", row.data);
        auto result = run_shadecurve(dir, {"data.txt", "2"});
        EXPECT_EQ(result.status, 0) << row.what;
        EXPECT_EQ(lines(read_file(dir / "vign_params.dat")).at(0), row.header) << row.what;
    }
}

// Stops inside the fits: standard output stays empty, the message goes to
// standard error with status 0, and vign_params.dat keeps what was written
// before the stop.  The normal matrix depends only on the radii, so a
// singular fit stops in the first fitted channel.
TEST(Shadecurve, StopsInsideTheFitKeepTheRecordsBeforeThem) {
    std::string one_radius_all_channels;
    for (int k = 0; k < 50; ++k) one_radius_all_channels += "1 2 4 1 0.5 0.6 0.7\n";
    const std::string singular = "STOP singular matrix in gaussj\n";
    const std::string no_params = "STOP lfit: no parameters to be fitted\n";
    const std::string zeros3 = "  0.0000000E+00  0.0000000E+00  0.0000000E+00\n";
    const std::string zeros2 = "  0.0000000E+00  0.0000000E+00\n";
    struct Row {
        const char* what;
        std::string data;
        const char* npoly;
        std::string err;
        std::string params;
    } rows[] = {
        // ndat 0: every total is zero and each offset ln(0/0); channels 1 to
        // 3 are not fitted, and channel 4 meets an all-zero system.
        {"an empty file", "", "3", singular,
         "   3            NaN            NaN            NaN\n" + zeros3 + zeros3 + zeros3},
        // Three records at one radius: two coefficients cannot be told apart.
        {"one radius, channel 4 only", "1 1 1 1 0 0 0\n1 2 2 2 0 0 0\n1 3 3 3 0 0 0\n", "2",
         singular, "   2  0.0000000E+00  0.0000000E+00  0.0000000E+00\n" + zeros2 + zeros2 + zeros2},
        {"one radius, every channel", one_radius_all_channels, "20", singular,
         "  20 -6.9314718E-01  0.0000000E+00 -1.3862944E+00\n"},
        // Npoly 0: the first fitted channel stops; with nonzero clear,
        // channels 1 to 3 get empty records first.
        {"Npoly 0, channel 4 only", shaded(5, mean_poly, nullptr), "0", no_params,
         "   0" + std::string(offsets) + "\n\n\n"},
        {"Npoly 0, every channel", shaded(5, mean_poly, &channel_polys), "0", no_params,
         "   0" + std::string(offsets)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_file(dir / "data.txt", row.data);
        auto result = run_shadecurve(dir, {"data.txt", row.npoly});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(dir / "vign_params.dat"), row.params);
    }
}

TEST(Shadecurve, RecordLimit) {
    ScratchDir dir;
    const std::string many = shaded(10001, mean_poly, &channel_polys);
    auto first = [&many](std::size_t n) {
        std::size_t end = 0;
        for (std::size_t k = 0; k < n; ++k) end = many.find('\n', end) + 1;
        return many.substr(0, end);
    };
    write_file(dir / "9999.txt", first(9999));
    auto full = run_shadecurve(dir, {"9999.txt", "-20"});
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(lines(full.out).size(), 4u);
    EXPECT_EQ(lines(read_file(dir / "vign_params.dat")).size(), 5u);

    for (std::size_t n : {10000u, 10001u}) {
        ScratchDir over;
        EarlierParams earlier(over);
        write_file(over / "data.txt", first(n));
        auto result = run_shadecurve(over, {"data.txt", "-20"});
        EXPECT_EQ(result.out, "") << n;
        EXPECT_EQ(result.err, "STOP i>Ndat_max!\n") << n;
        EXPECT_EQ(result.status, 0) << n;
        earlier.expect_untouched(std::to_string(n) + " records");
    }
}

// Files that the free-form rules read as the same records give the same run.
TEST(Shadecurve, RecordLayoutsThatReadAlike) {
    const std::string r1 = "0.0 3000 3400 2800 0.98 1.00 0.96\n";
    const std::string r2 = "0.5 2800 3200 2600 0.90 0.92 0.88\n";
    const std::string r3 = "1.0 2400 2700 2200 0.75 0.77 0.73\n";
    const std::string base = r1 + r2 + r3;
    struct Row {
        const char* what;
        std::string given;
        std::string plain;
    } rows[] = {
        {"a record over two lines", "0.0 3000 3400\n2800 0.98 1.00 0.96\n" + r2 + r3, base},
        {"extra values ignored", "0.0 3000 3400 2800 0.98 1.00 0.96 17 x\n" + r2 + r3, base},
        {"CR LF and blank lines", "\r\n0.0 3000 3400 2800 0.98 1.00 0.96\r\n\r\n"
                                  "0.5 2800 3200 2600 0.90 0.92 0.88\r\n  \r\n" + r3,
         base},
        {"a last line without a line feed", base + "0.7 2500 2900 2400 0.8 0.82 0.78",
         base + "0.7 2500 2900 2400 0.8 0.82 0.78\n"},
        // Text after the seventh value makes the read meet the end of the
        // file while skipping it: that record does not count.
        {"an eighth value on a last line without a line feed",
         base + "0.7 2500 2900 2400 0.8 0.82 0.78 9", base},
        {"null values keep the previous record's",
         r1 + "0.5,,3200,2600,0.90,,0.88\n" + r3,
         r1 + "0.5 3000 3200 2600 0.90 1.00 0.88\n" + r3},
        {"an unchanged radius stays zero", r1 + r2 + ",2400 2700 2200 0.75 0.77 0.73\n",
         r1 + r2 + "0 2400 2700 2200 0.75 0.77 0.73\n"},
        {"the first record's unchanged positions are zero",
         "0.0 3000 3400 2800 0.98 /\n" + r2 + r3, "0.0 3000 3400 2800 0.98 0 0\n" + r2 + r3},
    };
    for (const Row& row : rows) {
        ScratchDir a, b;
        write_file(a / "data.txt", row.given);
        write_file(b / "data.txt", row.plain);
        auto given = run_shadecurve(a, {"data.txt", "2"});
        auto plain = run_shadecurve(b, {"data.txt", "2"});
        EXPECT_EQ(plain.status, 0) << row.what;
        EXPECT_EQ(plain.err, "") << row.what;
        EXPECT_EQ(given.status, 0) << row.what;
        EXPECT_EQ(given.err, "") << row.what;
        EXPECT_EQ(given.out, plain.out) << row.what;
        EXPECT_EQ(read_file(a / "vign_params.dat"), read_file(b / "vign_params.dat")) << row.what;
    }
}

TEST(Shadecurve, NpolyTexts) {
    struct Row {
        const char* text;
        const char* cause;
    } rows[] = {
        {"21", "Npoly must lie between -20 and 20"},
        {"-21", "Npoly must lie between -20 and 20"},
        {"2147483647", "Npoly must lie between -20 and 20"},
        {",", "No value for Npoly"},
        {"/", "No value for Npoly"},
        {"2*", "No value for Npoly"},
        {"x", "Bad integer for item 1 in list input"},
        {"4.0", "Bad integer for item 1 in list input"},
        {"-2147483648", "Integer overflow while reading item 1"},
        {"", "End of file"},
        {"   ", "End of file"},
    };
    for (const Row& row : rows) {
        // The data file need not exist: nothing is opened before Npoly is
        // accepted.
        ScratchDir dir;
        EarlierParams earlier(dir);
        auto result = run_shadecurve(dir, {"nosuch.txt", row.text});
        EXPECT_EQ(result.err, shadecurve_report(37, row.cause)) << '"' << row.text << '"';
        EXPECT_EQ(result.status, 2) << row.text;
        EXPECT_EQ(result.out, "") << row.text;
        earlier.expect_untouched(row.text);
    }

    // Forms that read as -4 and as 5, and the 128-character cut: the text
    // beyond it is not seen.
    struct Accepted {
        std::string text;
        const char* header;
    } accepted[] = {
        {"  -4", "   4"}, {"-4 9", "   4"}, {"2*-4", "   4"}, {"+5", "   5"},
        {std::string(126, ' ') + "-45", "   4"},  // read as "-4"
    };
    ScratchDir dir;
    write_file(dir / "data.txt", shaded(30, even_mean, &even_channels));
    for (const Accepted& row : accepted) {
        auto result = run_shadecurve(dir, {"data.txt", row.text});
        EXPECT_EQ(result.err, "") << '"' << row.text << '"';
        EXPECT_EQ(result.status, 0) << row.text;
        EXPECT_EQ(read_file(dir / "vign_params.dat").substr(0, 4), row.header) << row.text;
    }
}

TEST(Shadecurve, DataFileNameIsCutAt128Characters) {
    const std::string name128 = std::string(120, 'm') + "_12.data";
    struct Row {
        std::string argument;
        std::string file;
    } rows[] = {
        {name128 + "_not_part_of_the_name", name128},
        {"data.txt" + std::string(120, ' ') + "ignored", "data.txt"},  // trailing blanks dropped
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        write_file(dir / row.file, shaded(10, mean_poly, &channel_polys));
        auto result = run_shadecurve(dir, {row.argument, "2"});
        EXPECT_EQ(result.err, "") << row.argument;
        EXPECT_EQ(result.status, 0) << row.argument;
        EXPECT_EQ(lines(result.out).size(), 4u) << row.argument;
    }
}

TEST(Shadecurve, RefusedDataFiles) {
    const std::string good = shaded(10, mean_poly, &channel_polys);
    struct Row {
        const char* what;
        std::string content;  // empty: the name is a directory, or nothing at all
        bool directory;
        std::string err;
    } rows[] = {
        {"missing", "", false, shadecurve_report(54, 1, "", "File 'data.txt' does not exist")},
        {"a directory", "", true, shadecurve_report(54, 1, "", "'data.txt' is a directory")},
        {"a bad value", good + "0.5 1 1e 1 1 1 1\n", false,
         shadecurve_report(57, 1, "data.txt", "Bad real number in item 3 of list input")},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        EarlierParams earlier(dir);
        if (row.directory) fs::create_directory(dir / "data.txt");
        if (!row.content.empty()) write_file(dir / "data.txt", row.content);
        auto result = run_shadecurve(dir, {"data.txt", "3"});
        EXPECT_EQ(result.err, row.err) << row.what;
        EXPECT_EQ(result.status, 2) << row.what;
        EXPECT_EQ(result.out, "") << row.what;
        earlier.expect_untouched(row.what);
    }
}

TEST(Shadecurve, PermissionRefusals) {
    const std::string why = test_support::unprivileged_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string good = shaded(10, mean_poly, &channel_polys);
    const auto none = fs::perms::none;
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto write_only = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    struct Row {
        const char* what;
        fs::perms data;      // of data.txt
        bool params_read_only;  // an existing vign_params.dat without write permission
        bool folder_read_only;  // no new file may be made in the folder
        std::string err;
    } rows[] = {
        {"unreadable data file", none, false, false,
         shadecurve_report(54, 1, "", "Permission denied trying to open file 'data.txt'")},
        {"write-only data file", write_only, false, false,
         shadecurve_report(57, 1, "data.txt", "Cannot read from file opened for WRITE")},
        {"read-only vign_params.dat", read_only, true, false,
         shadecurve_report(86, 2, "vign_params.dat", "Cannot write to file opened for READ")},
        {"vign_params.dat may not be made", read_only, false, true,
         shadecurve_report(85, 2, "", "Permission denied trying to open file 'vign_params.dat'")},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        fs::permissions(dir.path, fs::perms::all);
        write_file(dir / "data.txt", good);
        fs::permissions(dir / "data.txt", row.data);
        std::string params_before;
        if (row.params_read_only) {
            params_before = EarlierParams::content;
            write_file(dir / "vign_params.dat", params_before);
            fs::permissions(dir / "vign_params.dat", read_only);
        }
        if (row.folder_read_only) {
            fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        }
        auto result = run_unprivileged(dir, {"data.txt", "3"});
        EXPECT_EQ(result.err, row.err) << row.what;
        EXPECT_EQ(result.status, 2) << row.what;
        EXPECT_EQ(result.out, "") << row.what;
        if (row.params_read_only) {
            EXPECT_EQ(read_file(dir / "vign_params.dat"), params_before) << row.what;
        } else {
            EXPECT_FALSE(fs::exists(dir / "vign_params.dat")) << row.what;
        }
    }
}

TEST(Shadecurve, ParamsNameIsADirectory) {
    ScratchDir dir;
    write_file(dir / "data.txt", shaded(10, mean_poly, &channel_polys));
    fs::create_directory(dir / "vign_params.dat");
    auto result = run_shadecurve(dir, {"data.txt", "3"});
    EXPECT_EQ(result.err, shadecurve_report(85, 2, "", "'vign_params.dat' is a directory"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

// The bundled example as the README quotes it: the files of the folder,
// both streams and the exit status of `shadecurve flatfield.txt -6`, byte
// for byte against golden/flatfield/ (vign_params.dat, stdout, stderr,
// status).  Any change to them is a change of what users get.
TEST(Shadecurve, BundledFlatFieldGivesTheGoldenFiles) {
    const fs::path golden = GOLDEN_DIR "/flatfield";
    ScratchDir dir;
    fs::copy_file(EXAMPLES_DIR "/flatfield.txt", dir / "flatfield.txt");
    auto result = run_shadecurve(dir, {"flatfield.txt", "-6"});
    EXPECT_EQ(result.out, read_file(golden / "stdout"));
    EXPECT_EQ(result.err, read_file(golden / "stderr"));
    EXPECT_EQ(std::to_string(result.status) + "\n", read_file(golden / "status"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"flatfield.txt", "vign_params.dat"}));
    EXPECT_EQ(read_file(dir / "vign_params.dat"), read_file(golden / "vign_params.dat"));
    EXPECT_EQ(read_file(dir / "flatfield.txt"), read_file(EXAMPLES_DIR "/flatfield.txt"));
}

}  // namespace
