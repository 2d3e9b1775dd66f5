// Both programs, end to end, against failing systems and hostile input: a
// full disk under an output file or standard output, folders and files they
// may not use, and inputs of extreme sizes.  Each run must end with its own
// message and exit status: never a crash, never a hang (the runner kills a
// child after two minutes), never status 0 after a lost write; and a run
// refused before its output stage must leave earlier output files alone.
#include "support/scratch_dir.h"
#include "support/shadecurve_report.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

const char* const blurmap_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                     "dist.dat",     "best.dat", "labels.dat"};

const char* const two_lenses = "1\nA50 50 1.8 22\nB85 85 1.4 16\n";

RunResult run_in(const char* program, const ScratchDir& dir, const std::vector<std::string>& args,
                 RunOptions options = {}) {
    options.cwd = dir.path;
    return test_support::run(program, args, options);
}

RunResult run_unprivileged_in(const char* program, const ScratchDir& dir,
                              const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    return test_support::run_unprivileged(program, args, options);
}

// Output files of an earlier run, to be found as they were, bytes and
// modification time, after a run that was refused before writing.
struct EarlierFiles {
    const ScratchDir& dir;
    std::vector<std::string> names;
    fs::file_time_type when = fs::file_time_type::clock::now() - std::chrono::hours(48);

    EarlierFiles(const ScratchDir& d, std::vector<std::string> n) : dir(d), names(std::move(n)) {
        for (const std::string& name : names) {
            write_file(dir / name, "earlier " + name + "\n");
            fs::last_write_time(dir / name, when);
        }
    }
    void expect_untouched() const {
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(dir / name), "earlier " + name + "\n") << name;
            EXPECT_EQ(fs::last_write_time(dir / name), when) << name;
        }
    }
};

std::string flat_field() { return read_file(fs::path(EXAMPLES_DIR) / "flatfield.txt"); }

// A normal shadecurve run on `measurements`: its standard output and
// vign_params.dat, for comparison with runs on the same values written
// another way.
struct ShadecurveRun {
    RunResult result;
    std::string params;
};

ShadecurveRun fit(const std::string& measurements) {
    ScratchDir dir;
    write_file(dir / "data.txt", measurements);
    ShadecurveRun run{run_in(SHADECURVE_EXE, dir, {"data.txt", "-6"}), ""};
    run.params = read_file(dir / "vign_params.dat");
    return run;
}

// A file that cannot be written ends the run at that file: the files
// before it hold this run's text, and the one that failed and those after
// it are as the failure left them (the device or the folder in its place,
// the files of an earlier run).
TEST(BlurmapFaults, RefusedOutputFileEndsTheRunThere) {
    ScratchDir normal;
    write_file(normal / "lenses.txt", two_lenses);
    ASSERT_EQ(run_in(BLURMAP_EXE, normal, {"0.1"}).status, 0);
    const std::string full = ": No space left on device\n", folder = ": Is a directory\n";
    const struct {
        int failing;  // position in blurmap_files
        bool is_full;  // a device that takes no byte, else a folder in the way
    } cases[] = {
        {0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true},
        {0, false}, {1, false}, {6, false},
    };
    for (const auto& c : cases) {
        const std::string failing = blurmap_files[c.failing];
        SCOPED_TRACE(failing + (c.is_full ? " on a full disk" : " a folder"));
        ScratchDir dir;
        write_file(dir / "lenses.txt", two_lenses);
        std::vector<std::string> after(std::begin(blurmap_files) + c.failing + 1, std::end(blurmap_files));
        EarlierFiles earlier(dir, after);
        for (int k = 0; k < c.failing; ++k) write_file(dir / blurmap_files[k], "earlier\n");
        if (c.is_full) {
            fs::create_symlink("/dev/full", dir / failing);
        } else {
            fs::create_directory(dir / failing);
        }
        RunResult r = run_in(BLURMAP_EXE, dir, {"0.1"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "blurmap: cannot write " + failing + (c.is_full ? full : folder));
        for (int k = 0; k < c.failing; ++k) {
            EXPECT_EQ(read_file(dir / blurmap_files[k]), read_file(normal / blurmap_files[k]))
                << blurmap_files[k];
        }
        if (c.is_full) {
            EXPECT_EQ(fs::read_symlink(dir / failing), "/dev/full");
        } else {
            EXPECT_TRUE(fs::is_directory(dir / failing) && fs::is_empty(dir / failing));
        }
        earlier.expect_untouched();
    }
}

TEST(BlurmapFaults, FolderAndListItMayNotUse) {
    const std::string why = test_support::unprivileged_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    {
        SCOPED_TRACE("folder without write permission");
        ScratchDir dir;
        write_file(dir / "lenses.txt", two_lenses);
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        RunResult r = run_unprivileged_in(BLURMAP_EXE, dir, {"0.1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "blurmap: cannot write Fnumbers.dat: Permission denied\n");
    }
    {
        SCOPED_TRACE("unreadable lenses.txt");
        ScratchDir dir;
        fs::permissions(dir.path, fs::perms::all);
        write_file(dir / "lenses.txt", two_lenses);
        fs::permissions(dir / "lenses.txt", fs::perms::owner_write);
        EarlierFiles earlier(dir, {std::begin(blurmap_files), std::end(blurmap_files)});
        RunResult r = run_unprivileged_in(BLURMAP_EXE, dir, {"0.1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "blurmap: cannot open lenses.txt: Permission denied\n");
        earlier.expect_untouched();
    }
}

TEST(BlurmapFaults, ListsOfExtremeSizes) {
    const std::string megabyte(1 << 20, ' ');
    const std::string refused_name =
        "blurmap: lenses.txt line 3: lens name longer than 19 characters\n";
    const struct {
        const char* what;
        std::string lenses;
        std::string out, err;
    } cases[] = {
        // Read in pieces of 254 characters, a megabyte of blanks is some
        // 4000 blank lens lines: far more than the list may hold.
        {"a line of a megabyte of blanks", "1\nA50 50 1.8 22\n" + megabyte + "\n",
         "\nToo many lines in lenses.txt!\n", ""},
        {"a comment of a megabyte", "1\n#" + std::string(1 << 20, '-') + "\nA50 50 1.8 22\n", "",
         refused_name},
        {"a focal length of 100,000 digits",
         "1\nA50 5" + std::string(100000, '0') + " 1.8 22\n", "",
         "blurmap: lenses.txt line 2: expected a name, a focal length, a smallest and a largest "
         "f-number\n"},
        {"a lens name of 10,000 characters",
         "1\nA50 50 1.8 22\n" + std::string(10000, 'N') + " 85 1.4 16\n", "", refused_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "lenses.txt", c.lenses);
        EarlierFiles earlier(dir, {std::begin(blurmap_files), std::end(blurmap_files)});
        RunResult r = run_in(BLURMAP_EXE, dir, {"0.1"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        earlier.expect_untouched();
    }
}

TEST(BlurmapFaults, HundredThousandCommentLinesChangeNothing) {
    std::string commented = "1\n";
    for (int k = 0; k < 100000; ++k) commented += "# a note on the lenses below\n";
    commented += "A50 50 1.8 22\nB85 85 1.4 16\n";
    ScratchDir plain, noted;
    write_file(plain / "lenses.txt", two_lenses);
    write_file(noted / "lenses.txt", commented);
    RunResult a = run_in(BLURMAP_EXE, plain, {"0.1"});
    RunResult b = run_in(BLURMAP_EXE, noted, {"0.1"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(b.out, a.out);
    for (const char* name : blurmap_files) {
        EXPECT_EQ(read_file(noted / name), read_file(plain / name)) << name;
    }
}

TEST(ShadecurveFaults, FullDiskUnderItsOutputs) {
    const ShadecurveRun normal = fit(flat_field());
    ASSERT_EQ(normal.result.status, 0);
    {
        SCOPED_TRACE("vign_params.dat on a full disk");
        ScratchDir dir;
        write_file(dir / "data.txt", flat_field());
        fs::create_symlink("/dev/full", dir / "vign_params.dat");
        RunResult r = run_in(SHADECURVE_EXE, dir, {"data.txt", "-6"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  shadecurve_report(116, 2, "vign_params.dat", "No space left on device"));
        EXPECT_EQ(r.out, normal.result.out);  // the report lines still reach standard output
    }
    {
        SCOPED_TRACE("standard output on a full disk");
        ScratchDir dir;
        write_file(dir / "data.txt", flat_field());
        RunOptions options;
        options.stdout_path = "/dev/full";
        RunResult r = run_in(SHADECURVE_EXE, dir, {"data.txt", "-6"}, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, shadecurve_report(104, 6, "stdout", "No space left on device"));
        EXPECT_EQ(read_file(dir / "vign_params.dat"), normal.params);
    }
    {
        SCOPED_TRACE("the usage text on a full disk");
        ScratchDir dir;
        RunOptions options;
        options.stdout_path = "/dev/full";
        RunResult r = run_in(SHADECURVE_EXE, dir, {}, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, shadecurve_report(30, 6, "stdout", "No space left on device"));
    }
}

// The same measurements written with a megabyte-long line, a number of
// 100,000 digits or 100,000 blank lines must give the same fit, byte for byte.
TEST(ShadecurveFaults, MeasurementsOfExtremeSizesReadAsTheirValues) {
    const std::string plain = flat_field();
    const ShadecurveRun normal = fit(plain);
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
        const ShadecurveRun run = fit(c.text);
        EXPECT_EQ(run.result.signal, 0);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.out, normal.result.out);
        EXPECT_EQ(run.params, normal.params);
    }
}

}  // namespace
