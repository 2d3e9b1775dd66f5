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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// How a test stands at the other end of the named pipe of a row.
enum class Fifo {
    none,
    feeds_input,     // writes the measurement file into it
    reads_output,    // reads whatever comes through it
    leaves_output,   // opens it for reading and closes it at once
    never_opened,    // nobody opens it for reading
};

struct File {
    std::string name;
    std::string content;
};

// The far end of the row's pipe, run beside the program.  Every open is
// made without blocking and retried until the program has opened its own
// end, so that a program that never does cannot hang the test.
struct FifoEnd {
    std::thread thread;
    std::string received;

    FifoEnd(Fifo role, const fs::path& path, const std::string& input) {
        if (role == Fifo::none || role == Fifo::never_opened) return;
        thread = std::thread([this, role, path, input] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const bool writes = role == Fifo::feeds_input;
            for (;;) {
                int fd = ::open(path.c_str(), (writes ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
                if (fd >= 0 && !writes) {
                    // A reader's open never waits: a read tells whether the
                    // program holds the other end yet (EAGAIN) or not (0).
                    char c;
                    if (::read(fd, &c, 1) == 0) {
                        ::close(fd);
                        fd = -1;
                    } else if (role == Fifo::leaves_output) {
                        ::close(fd);
                        return;
                    }
                }
                if (fd >= 0) {
                    fcntl(fd, F_SETFL, 0);
                    if (writes) {
                        for (std::size_t done = 0; done < input.size();) {
                            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                            if (n <= 0) break;
                            done += static_cast<std::size_t>(n);
                        }
                    } else {
                        char chunk[4096];
                        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                            received.append(chunk, static_cast<std::size_t>(n));
                        }
                    }
                    ::close(fd);
                    return;
                }
                if (std::chrono::steady_clock::now() > deadline) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // What came through the pipe, once the far end is done.
    std::string finish() {
        if (thread.joinable()) thread.join();
        return received;
    }
    ~FifoEnd() { finish(); }
};

// The file attribute that refuses writing even to root (chattr +i), set on
// the scratch files of a row and taken off again after it.
struct Immutable {
    std::vector<fs::path> files;
    ~Immutable() {
        for (const fs::path& f : files) std::system(("chattr -i '" + f.string() + "'").c_str());
    }
};

// Why the immutable rows cannot run here, or empty.
std::string immutable_unavailable(const ScratchDir& dir) {
    if (geteuid() != 0) return "setting the immutable attribute needs root";
    const fs::path probe = dir / "probe";
    write_file(probe, "");
    const std::string on = "chattr +i '" + probe.string() + "' 2>/dev/null";
    if (std::system(on.c_str()) != 0) return "the file system of " + dir.path.string() + " has no chattr";
    std::system(("chattr -i '" + probe.string() + "'").c_str());
    fs::remove(probe);
    return {};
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

// GNU time reports the peak resident memory of the program it starts.  A
// child forked straight from the test would count the test's own pages,
// which it holds until its exec, in its peak.
const char* const time_exe = "/usr/bin/time";

std::vector<std::string> with_peak(const fs::path& peak, const char* program,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-q", "-f", "%M", "-o", peak.string(), program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::string zero_records(int count) {
    std::string line;
    for (int k = 0; k < 6; ++k) line += "  0.0000000E+00";
    std::string lines;
    for (int k = 0; k < count; ++k) lines += line + "\n";
    return lines;
}

// Started from scripts and shells in the ways that used to harm data, hang
// or die without a word: every run ends with its own message and status,
// writes only where it should, and leaves its inputs as they were.
TEST(ScriptFaults, StartedTheWaysScriptsStartThem) {
    const std::string flat = flat_field();
    const ShadecurveRun normal = fit(flat);
    ASSERT_EQ(normal.result.status, 0);
    const std::string long_text = long_measurements();
    ScratchDir reference;
    write_file(reference / "data.txt", long_text);
    const RunResult long_fit = run_in(SHADECURVE_EXE, reference, {"data.txt", "-20"});
    ASSERT_EQ(long_fit.status, 0);
    ScratchDir maps;
    write_file(maps / "lenses.txt", two_lenses);
    const RunResult map_run = run_in(BLURMAP_EXE, maps, {"0.1"});
    ASSERT_EQ(map_run.status, 0);
    std::vector<File> map_files;
    for (const char* name : blurmap_files) map_files.push_back({name, read_file(maps / name)});
    const std::vector<File> earlier_maps = {
        {"bokeh.dat", "earlier\n"}, {"apert.dat", "earlier\n"}, {"dist.dat", "earlier\n"},
        {"best.dat", "earlier\n"},  {"labels.dat", "earlier\n"}};
    auto first_maps = [&](std::size_t n, std::size_t cut) {
        std::vector<File> files(map_files.begin(), map_files.begin() + static_cast<long>(n));
        files.back().content.resize(cut);
        return files;
    };

    RunOptions closed_0, closed_1, closed_2, unread_stdout, fsize_100, fsize_100000, from_pipe,
        fifo, bounded, waits;
    closed_0.closed = {0};
    closed_1.closed = {1};
    closed_2.closed = {2};
    unread_stdout.stdout_closed_pipe = true;
    fsize_100.file_size_limit = 100;
    fsize_100000.file_size_limit = 100000;
    from_pipe.stdin_text = flat;
    from_pipe.timeout_seconds = 10;
    fifo.timeout_seconds = 10;
    // The sanitizers reserve terabytes of address space and keep shadow
    // memory: their builds are held to the reader's gather buffer in the
    // reader's own tests instead.
#if defined(__SANITIZE_ADDRESS__)
    const bool measured = false;
#else
    const bool measured = access(time_exe, X_OK) == 0;
    if (!measured) std::printf("peak memory not measured: %s is missing (package time)\n", time_exe);
    bounded.memory_limit = 256ll << 20;
#endif
    bounded.timeout_seconds = 60;
    waits.timeout_seconds = 1;
    waits.timeout_expected = true;

    // 0.0025 followed by 20 million zeros and a 1 is still the second radius.
    const std::size_t first_end = flat.find('\n') + 1;
    const std::string second = flat.substr(first_end);
    const std::string long_radius = flat.substr(0, first_end) + "0.0025" +
                                    std::string(20000000, '0') + "1" + second.substr(second.find(' '));
    const std::string bad = "1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n";
    const std::string header_only = "   0" + normal.params.substr(4, normal.params.find('\n') - 3);

    const struct Row {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        std::vector<File> inputs;  // written before the run, unchanged after it
        RunOptions options;
        Fifo fifo;
        const char* fifo_name;
        int status;
        std::string out, err;
        std::vector<File> outputs;  // files as the run must leave them
        std::string fifo_received;
        bool bounded_memory;
    } rows[] = {
        {"shadecurve, standard input closed", SHADECURVE_EXE, {"data.txt", "-6"},
         {{"data.txt", flat}}, closed_0, Fifo::none, "", 0, normal.result.out, "",
         {{"vign_params.dat", normal.params}}, "", false},
        // A side effect: /dev/stdin is then /dev/null, an empty file.
        {"shadecurve /dev/stdin, standard input closed", SHADECURVE_EXE, {"/dev/stdin", "6"}, {},
         closed_0, Fifo::none, "", 0, "", "STOP singular matrix in gaussj\n",
         {{"vign_params.dat", "   6            NaN            NaN            NaN\n" + zero_records(3)}},
         "", false},
        {"shadecurve, standard output closed", SHADECURVE_EXE, {"data.txt", "-6"},
         {{"data.txt", flat}}, closed_1, Fifo::none, "", 2, "",
         shadecurve_report(104, 6, "stdout", "Bad file descriptor"),
         {{"vign_params.dat", normal.params}}, "", false},
        {"shadecurve, standard error closed, a refused record", SHADECURVE_EXE, {"bad.txt", "-6"},
         {{"bad.txt", bad}}, closed_2, Fifo::none, "", 2, "", "", {}, "", false},
        {"shadecurve, standard error closed, Npoly 0", SHADECURVE_EXE, {"data.txt", "0"},
         {{"data.txt", flat}}, closed_2, Fifo::none, "", 0, "", "",
         {{"vign_params.dat", header_only}}, "", false},
        {"blurmap, standard input closed", BLURMAP_EXE, {"0.1"}, {{"lenses.txt", two_lenses}},
         closed_0, Fifo::none, "", 0, map_run.out, "", map_files, "", false},
        {"blurmap, standard output closed", BLURMAP_EXE, {"0.1"}, {{"lenses.txt", two_lenses}},
         closed_1, Fifo::none, "", 1, "", "blurmap: cannot write standard output: Bad file descriptor\n",
         map_files, "", false},
        {"blurmap, standard error closed, a refused list", BLURMAP_EXE, {"0.1"},
         {{"lenses.txt", "1\nA50 50 1.8\n"}}, closed_2, Fifo::none, "", 1, "", "", {}, "", false},
        {"shadecurve, a FIFO as the measurement file", SHADECURVE_EXE, {"fifo", "-6"}, {},
         fifo, Fifo::feeds_input, "fifo", 0, normal.result.out, "",
         {{"vign_params.dat", normal.params}}, "", false},
        {"shadecurve, a pipe as the measurement file", SHADECURVE_EXE, {"/dev/stdin", "-6"}, {},
         from_pipe, Fifo::none, "", 0, normal.result.out, "",
         {{"vign_params.dat", normal.params}}, "", false},
        {"shadecurve, a FIFO as vign_params.dat with a reader", SHADECURVE_EXE, {"data.txt", "-6"},
         {{"data.txt", flat}}, fifo, Fifo::reads_output, "vign_params.dat", 0,
         normal.result.out, "", {}, normal.params, false},
        {"shadecurve, a FIFO as vign_params.dat whose reader goes away", SHADECURVE_EXE,
         {"data.txt", "-20"}, {{"data.txt", long_text}}, fifo, Fifo::leaves_output,
         "vign_params.dat", 2, long_fit.out, shadecurve_report(116, 2, "vign_params.dat", "Broken pipe"),
         {}, "", false},
        {"shadecurve, a FIFO as vign_params.dat without a reader waits", SHADECURVE_EXE,
         {"data.txt", "-6"}, {{"data.txt", flat}}, waits, Fifo::never_opened, "vign_params.dat", -1,
         "", "", {}, "", false},
        {"shadecurve /dev/zero", SHADECURVE_EXE, {"/dev/zero", "-6"}, {}, bounded, Fifo::none, "",
         2, "", shadecurve_report(57, 1, "/dev/zero", "Bad real number in item 1 of list input"), {},
         "", true},
        {"shadecurve, a radius of 20 million digits", SHADECURVE_EXE, {"data.txt", "-6"},
         {{"data.txt", long_radius}}, bounded, Fifo::none, "", 0, normal.result.out, "",
         {{"vign_params.dat", normal.params}}, "", true},
        {"shadecurve under a file-size limit", SHADECURVE_EXE, {"data.txt", "-6"},
         {{"data.txt", flat}}, fsize_100, Fifo::none, "", 2, normal.result.out,
         shadecurve_report(116, 2, "vign_params.dat", "File too large"),
         {{"vign_params.dat", normal.params.substr(0, 100)}}, "", false},
        {"blurmap under a file-size limit", BLURMAP_EXE, {"0.1"}, [&] {
             std::vector<File> in = earlier_maps;
             in.push_back({"lenses.txt", two_lenses});
             return in;
         }(),
         fsize_100000, Fifo::none, "", 1, "", "blurmap: cannot write id.dat: File too large\n",
         first_maps(2, 100000), "", false},
        {"blurmap into a closed pipe", BLURMAP_EXE, {"0.1"}, {{"lenses.txt", two_lenses}},
         unread_stdout, Fifo::none, "", 1, "", "blurmap: cannot write standard output: Broken pipe\n",
         map_files, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        for (const File& f : row.inputs) write_file(dir / f.name, f.content);
        if (row.fifo != Fifo::none) {
            ASSERT_EQ(mkfifo((dir / row.fifo_name).c_str(), 0600), 0);
        }
        FifoEnd end(row.fifo, dir / row.fifo_name, flat);
        ScratchDir measure;
        const fs::path peak = measure / "peak";
        const RunResult r = row.bounded_memory && measured
                                ? run_in(time_exe, dir, with_peak(peak, row.program, row.args), row.options)
                                : run_in(row.program, dir, row.args, row.options);
        const std::string received = end.finish();
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.signal, row.status == -1 ? SIGKILL : 0);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        for (const File& f : row.inputs) EXPECT_EQ(read_file(dir / f.name), f.content) << f.name;
        for (const File& f : row.outputs) EXPECT_EQ(read_file(dir / f.name), f.content) << f.name;
        EXPECT_EQ(received, row.fifo_received);
        // Nothing else was created: a refused run leaves no file behind.
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            const std::string name = entry.path().filename().string();
            bool known = name == row.fifo_name;
            for (const File& f : row.inputs) known = known || f.name == name;
            for (const File& f : row.outputs) known = known || f.name == name;
            EXPECT_TRUE(known) << "unexpected file " << name;
        }
        if (row.bounded_memory && measured) {
            EXPECT_LT(std::stol(read_file(peak)), 16 * 1024) << "peak resident kilobytes";
        }
    }
}

// A file that refuses writing with "Operation not permitted" (immutable, or
// append-only) is opened for reading only, like one without write permission.
TEST(ScriptFaults, FilesThatRefuseWritingEvenToRoot) {
    ScratchDir dir;
    const std::string why = immutable_unavailable(dir);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string flat = flat_field();
    const ShadecurveRun normal = fit(flat);
    write_file(dir / "data.txt", flat);
    write_file(dir / "vign_params.dat", "earlier\n");
    Immutable guard;
    for (const char* name : {"data.txt", "vign_params.dat"}) {
        guard.files.push_back(dir / name);
        ASSERT_EQ(std::system(("chattr +i '" + (dir / name).string() + "'").c_str()), 0);
    }
    {
        SCOPED_TRACE("an immutable measurement file");
        ScratchDir out;
        RunResult r = run_in(SHADECURVE_EXE, out, {(dir / "data.txt").string(), "-6"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, normal.result.out);
        EXPECT_EQ(read_file(out / "vign_params.dat"), normal.params);
    }
    {
        SCOPED_TRACE("an immutable vign_params.dat");
        RunResult r = run_in(SHADECURVE_EXE, dir, {"data.txt", "-6"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, shadecurve_report(86, 2, "vign_params.dat",
                                           "Cannot write to file opened for READ"));
        EXPECT_EQ(read_file(dir / "vign_params.dat"), "earlier\n");
    }
    EXPECT_EQ(read_file(dir / "data.txt"), flat);
}

}  // namespace
