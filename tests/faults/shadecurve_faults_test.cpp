// shadecurve, end to end, against failing systems and hostile callers: a
// full disk under vign_params.dat or standard output, closed descriptors,
// pipes, FIFOs, files that refuse writing, and measurement files of
// extreme sizes.  Each run must end with its own report and exit status:
// never a crash, never a hang, never status 0 after a lost write.
#include "faults/fault_rows.h"
#include "support/shadecurve_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace faults;
using test_support::shadecurve_report;
using ShadecurveFaults = FaultTest;

std::string flat_field() { return read_file(fs::path(EXAMPLES_DIR) / "flatfield.txt"); }

// A normal run on `measurements`: its standard output and vign_params.dat,
// for comparison with runs on the same values written another way.
struct Fit {
    RunResult result;
    std::string params;
};

Fit fit(const std::string& measurements, const std::string& npoly = "-6") {
    ScratchDir dir;
    write_file(dir / "data.txt", measurements);
    RunOptions options;
    options.cwd = dir.path;
    Fit run{test_support::run(SHADECURVE_EXE, {"data.txt", npoly}, options), ""};
    run.params = read_file(dir / "vign_params.dat");
    return run;
}

// 9999 records for fits of 20 coefficients: long enough after the output's
// open that a reader which leaves at once is gone before the first write.
std::string long_measurements() {
    std::string text;
    char line[160];
    for (int i = 0; i < 9999; ++i) {
        const double r = i / 9999.0;
        const double f = 1.0 - 0.3 * r * r;
        std::snprintf(line, sizeof line, "%.6f %.3f %.3f %.3f %.6f %.6f %.6f\n", r, 3000 * f,
                      3400 * f, 2800 * f, f, 0.98 * f, 0.95 * f);
        text += line;
    }
    return text;
}

std::string zero_records(int count) {
    std::string line;
    for (int k = 0; k < 6; ++k) line += "  0.0000000E+00";
    std::string lines;
    for (int k = 0; k < count; ++k) lines += line + "\n";
    return lines;
}

TEST_F(ShadecurveFaults, FullDiskUnderItsOutputs) {
    const Fit normal = fit(flat_field());
    ASSERT_EQ(normal.result.status, 0);
    {
        SCOPED_TRACE("vign_params.dat on a full disk");
        ScratchDir dir;
        write_file(dir / "data.txt", flat_field());
        fs::create_symlink("/dev/full", dir / "vign_params.dat");
        RunOptions options;
        options.cwd = dir.path;
        RunResult r = test_support::run(SHADECURVE_EXE, {"data.txt", "-6"}, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, shadecurve_report(116, 2, "vign_params.dat", "No space left on device"));
        EXPECT_EQ(r.out, normal.result.out);  // the report lines still reach standard output
    }
    run_rows({
        {.what = "standard output on a full disk",
         .program = SHADECURVE_EXE,
         .args = {"data.txt", "-6"},
         .inputs = {{"data.txt", flat_field()}},
         .status = 2,
         .err = shadecurve_report(104, 6, "stdout", "No space left on device"),
         .outputs = {{"vign_params.dat", normal.params}},
         .stdout_full = true},
        {.what = "vign_params.dat a full device",
         .program = SHADECURVE_EXE,
         .args = {"data.txt", "-6"},
         .inputs = {{"data.txt", flat_field()}},
         .status = 2,
         .out = normal.result.out,
         .err = shadecurve_report(116, 2, "vign_params.dat", "No space left on device"),
         .nodes = {{"vign_params.dat", Device::full}}},
        {.what = "vign_params.dat a null device",
         .program = SHADECURVE_EXE,
         .args = {"data.txt", "-6"},
         .inputs = {{"data.txt", flat_field()}},
         .out = normal.result.out,
         .nodes = {{"vign_params.dat", Device::null}}},
        {.what = "the usage text on a full disk",
         .program = SHADECURVE_EXE,
         .status = 2,
         .err = shadecurve_report(30, 6, "stdout", "No space left on device"),
         .stdout_full = true},
    });
}

// The same measurements written with a megabyte-long line, a number of
// 100,000 digits or 100,000 blank lines must give the same fit, byte for byte.
TEST_F(ShadecurveFaults, MeasurementsOfExtremeSizesReadAsTheirValues) {
    const std::string plain = flat_field();
    const Fit normal = fit(plain);
    ASSERT_EQ(normal.result.status, 0);
    const std::size_t first_line_end = plain.find('\n');
    std::string extra_values;
    for (int k = 0; k < (1 << 19); ++k) extra_values += " 7";
    const std::string second = plain.substr(first_line_end + 1);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a megabyte of further values after a record",
         plain.substr(0, first_line_end) + extra_values + plain.substr(first_line_end)},
        {"a line of a megabyte of blanks between records",
         plain.substr(0, first_line_end + 1) + std::string(1 << 20, ' ') + "\n" + second},
        // 0.0025 followed by 100,000 zeros is still the second radius.
        {"a radius of 100,000 digits",
         plain.substr(0, first_line_end + 1) + "0.0025" + std::string(100000, '0') +
             second.substr(second.find(' '))},
        {"100,000 blank lines before the first record", std::string(100000, '\n') + plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.text, plain);
        const Fit run = fit(c.text);
        EXPECT_EQ(run.result.signal, 0);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.out, normal.result.out);
        EXPECT_EQ(run.params, normal.params);
    }
}

// Started from scripts and shells in the ways that used to harm data, hang
// or die without a word: every run ends with its own message and status,
// writes only where it should, and leaves its inputs as they were.
TEST_F(ShadecurveFaults, StartedTheWaysScriptsStartThem) {
    const std::string flat = flat_field();
    const Fit normal = fit(flat);
    ASSERT_EQ(normal.result.status, 0);
    const std::string long_text = long_measurements();
    const Fit long_fit = fit(long_text, "-20");
    ASSERT_EQ(long_fit.result.status, 0);

    RunOptions from_pipe = timeout(10), bounded = timeout(60), waits = timeout(1);
    from_pipe.stdin_text = flat;
#if !defined(__SANITIZE_ADDRESS__)
    bounded.memory_limit = 256ll << 20;
#endif
    waits.timeout_expected = true;

    // 0.0025 followed by 20 million zeros and a 1 is still the second radius.
    const std::size_t first_end = flat.find('\n') + 1;
    const std::string second = flat.substr(first_end);
    const std::string long_radius = flat.substr(0, first_end) + "0.0025" +
                                    std::string(20000000, '0') + "1" + second.substr(second.find(' '));
    const std::string bad = "1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n";
    const std::string header_only = "   0" + normal.params.substr(4, normal.params.find('\n') - 3);
    const File data = {"data.txt", flat};
    const File params = {"vign_params.dat", normal.params};

    run_rows({
        {.what = "standard input closed",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {data}, .options = closed(0),
         .out = normal.result.out, .outputs = {params}},
        // A side effect: /dev/stdin is then /dev/null, an empty file.
        {.what = "/dev/stdin, standard input closed",
         .program = SHADECURVE_EXE, .args = {"/dev/stdin", "6"}, .options = closed(0),
         .err = "STOP singular matrix in gaussj\n",
         .outputs = {{"vign_params.dat", "   6            NaN            NaN            NaN\n" + zero_records(3)}}},
        {.what = "standard output closed",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {data}, .options = closed(1),
         .status = 2, .err = shadecurve_report(104, 6, "stdout", "Bad file descriptor"), .outputs = {params}},
        {.what = "standard error closed, a refused record",
         .program = SHADECURVE_EXE, .args = {"bad.txt", "-6"}, .inputs = {{"bad.txt", bad}},
         .options = closed(2), .status = 2},
        {.what = "standard error closed, Npoly 0",
         .program = SHADECURVE_EXE, .args = {"data.txt", "0"}, .inputs = {data}, .options = closed(2),
         .outputs = {{"vign_params.dat", header_only}}},
        {.what = "a FIFO as the measurement file",
         .program = SHADECURVE_EXE, .args = {"fifo", "-6"}, .options = timeout(10),
         .out = normal.result.out, .outputs = {params},
         .fifo = Fifo::feeds_input, .fifo_name = "fifo", .fifo_input = flat},
        {.what = "a pipe as the measurement file",
         .program = SHADECURVE_EXE, .args = {"/dev/stdin", "-6"}, .options = from_pipe,
         .out = normal.result.out, .outputs = {params}},
        {.what = "a FIFO as vign_params.dat with a reader",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {data}, .options = timeout(10),
         .out = normal.result.out,
         .fifo = Fifo::reads_output, .fifo_name = "vign_params.dat", .fifo_received = normal.params},
        {.what = "a FIFO as vign_params.dat whose reader goes away",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-20"}, .inputs = {{"data.txt", long_text}},
         .options = timeout(10), .status = 2, .out = long_fit.result.out,
         .err = shadecurve_report(116, 2, "vign_params.dat", "Broken pipe"),
         .fifo = Fifo::leaves_output, .fifo_name = "vign_params.dat"},
        {.what = "a FIFO as vign_params.dat without a reader waits",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {data}, .options = waits,
         .status = -1, .fifo = Fifo::never_opened, .fifo_name = "vign_params.dat"},
        {.what = "/dev/zero",
         .program = SHADECURVE_EXE, .args = {"/dev/zero", "-6"}, .options = bounded, .status = 2,
         .err = shadecurve_report(57, 1, "/dev/zero", "Bad real number in item 1 of list input"),
         .bounded_memory = true},
        {.what = "a radius of 20 million digits",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {{"data.txt", long_radius}},
         .options = bounded, .out = normal.result.out, .outputs = {params}, .bounded_memory = true},
        {.what = "under a file-size limit",
         .program = SHADECURVE_EXE, .args = {"data.txt", "-6"}, .inputs = {data}, .options = size_limit(100),
         .status = 2, .out = normal.result.out,
         .err = shadecurve_report(116, 2, "vign_params.dat", "File too large"),
         .outputs = {{"vign_params.dat", normal.params.substr(0, 100)}}},
    });
}

// A file that refuses writing with "Operation not permitted" (immutable, or
// append-only) is opened for reading only, like one without write permission.
TEST_F(ShadecurveFaults, FilesThatRefuseWritingEvenToRoot) {
    ScratchDir dir;
    const std::string why = immutable_unavailable(dir);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string flat = flat_field();
    const Fit normal = fit(flat);
    write_file(dir / "data.txt", flat);
    write_file(dir / "vign_params.dat", "earlier\n");
    Immutable guard;
    for (const char* name : {"data.txt", "vign_params.dat"}) ASSERT_TRUE(guard.set(dir / name));
    RunOptions here;
    here.cwd = dir.path;
    {
        SCOPED_TRACE("an immutable measurement file");
        ScratchDir out;
        RunOptions there;
        there.cwd = out.path;
        RunResult r = test_support::run(SHADECURVE_EXE, {(dir / "data.txt").string(), "-6"}, there);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, normal.result.out);
        EXPECT_EQ(read_file(out / "vign_params.dat"), normal.params);
    }
    {
        SCOPED_TRACE("an immutable vign_params.dat");
        RunResult r = test_support::run(SHADECURVE_EXE, {"data.txt", "-6"}, here);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, shadecurve_report(86, 2, "vign_params.dat",
                                           "Cannot write to file opened for READ"));
        EXPECT_EQ(read_file(dir / "vign_params.dat"), "earlier\n");
    }
    EXPECT_EQ(read_file(dir / "data.txt"), flat);
}

}  // namespace
