// The built program, run in a scratch directory as a user's shell runs it.
#include "lens_lists.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const char* const output_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                    "dist.dat",     "best.dat", "labels.dat"};

RunResult run_blurmap(const ScratchDir& dir, const std::vector<std::string>& args,
                      RunOptions options = {}) {
    options.cwd = dir.path;
    return test_support::run(BLURMAP_EXE, args, options);
}

// An APS-C body and three lenses that each win a part of the grid.
const char* const three_lenses =
    "1.5\n"
    "# APS-C body\n"
    "A50 50 1.8 22\n"
    "B85 85 1.4 16\n"
    "C135 135 2 22\n";

std::string thousand_lenses() {
    std::string text = "1\n";
    for (int k = 0; k < 1000; ++k) text.append("L").append(std::to_string(k)).append(" 50 1.8 22\n");
    return text;
}

// Every line of the file is `width` * 300 characters and a line feed.
void expect_matrix_file(const fs::path& file, size_t width) {
    std::istringstream lines(read_file(file));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.size(), 300 * width) << file << " line " << count;
        ++count;
    }
    EXPECT_EQ(count, 300) << file;
}

TEST(Blurmap, WritesTheSevenFilesAndTheSummaryLine) {
    ScratchDir dir;
    write_file(dir / "lenses.txt", three_lenses);
    // A second run in the same folder replaces every file in full.
    for (const char* name : output_files) write_file(dir / name, std::string(3000000, 'x'));

    RunResult r = run_blurmap(dir, {"0.3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The expected texts were worked out apart from this program, by a
    // separate double-precision rendering of the thin-lens formulas and the
    // file layouts, with every map value rounded to single precision.
    EXPECT_EQ(r.out,
              "\n  The best bokeh advantage =  2.610 for the lens C135 (f=135) at L= 0.336, "
              "S= 100.0\n\n");
    EXPECT_EQ(read_file(dir / "Fnumbers.dat"),
              "  149.5 95 \"f20.2 (2.7m)\"\n"
              "  149.5 155 \"f5.2 (5.2m)\"\n"
              "  123.5 259 \"f1.4 (10.7m)\"\n"
              "  273.5 259 \"f2.0 (16.9m)\"\n");
    EXPECT_EQ(read_file(dir / "labels.dat"),
              "  149.5    91.0 A50\n"
              "  119.8   254.6 B85\n"
              "  166.7   161.2 C135\n");
    expect_matrix_file(dir / "id.dat", 4);
    expect_matrix_file(dir / "bokeh.dat", 9);
    expect_matrix_file(dir / "apert.dat", 5);
    expect_matrix_file(dir / "dist.dat", 7);
    expect_matrix_file(dir / "best.dat", 7);
    // Row 0 (L = 0.1 m) is too close for 0.3 m depth of field with any lens.
    std::string id = read_file(dir / "id.dat");
    std::string no_lens_row;
    for (int j = 0; j < 300; ++j) no_lens_row += "  -1";
    EXPECT_EQ(id.substr(0, 1201), no_lens_row + "\n");
    std::string bokeh = read_file(dir / "bokeh.dat");
    EXPECT_EQ(bokeh.substr(199 * 2701, 45), "    5.687    5.766    5.846    5.927    6.009");
}

TEST(Blurmap, SaysSoWhenNoCellHasAnAdvantage) {
    ScratchDir dir;
    write_file(dir / "lenses.txt", "1\nB85 85 1.4 16\n");
    RunResult r = run_blurmap(dir, {"0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n");
    for (const char* name : output_files) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(Blurmap, UsageAndVersionReadAndWriteNothing) {
    const std::string usage =
        "\nUsage: /opt/lens/blurmap DOF_min\n"
        "\nHere\n"
        "  DOF_min: Minimum depth of field required (m) (can be zero if DOF is not important);\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, usage},
        {{"0.1", "extra"}, usage},
        {{"--help"}, usage},
        {{"--version"}, "blurmap " LENS_PROFILES_VERSION "\n"},
        {{"--version", "0.1"}, usage},  // two arguments, whatever they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
        ScratchDir dir;
        // No lenses.txt, whose reading would fail, and files that a run
        // would replace.
        for (const char* name : output_files) write_file(dir / name, "earlier\n");
        RunOptions options;
        options.argv0 = "/opt/lens/blurmap";
        RunResult r = run_blurmap(dir, c.args, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        for (const char* name : output_files) EXPECT_EQ(read_file(dir / name), "earlier\n") << name;
        EXPECT_FALSE(fs::exists(dir / "lenses.txt"));
    }
}

TEST(Blurmap, OtherArgumentsWithoutANumberAreNoDepthOfField) {
    ScratchDir zero;
    write_file(zero / "lenses.txt", three_lenses);
    RunResult want = run_blurmap(zero, {"0"});
    ASSERT_EQ(want.status, 0);
    for (const char* arg : {"--help=1", "-h", "--versions", "-"}) {
        SCOPED_TRACE(arg);
        ScratchDir dir;
        write_file(dir / "lenses.txt", three_lenses);
        RunResult r = run_blurmap(dir, {arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(read_file(dir / "best.dat"), read_file(zero / "best.dat"));
    }
}

TEST(Blurmap, RefusedInputLeavesEarlierFilesAlone) {
    const std::string long_comment = std::string("#").append(253, '-').append("tail\n");
    const struct {
        const char* what;
        std::string lenses;  // "" with `missing`: no lenses.txt at all
        bool missing, directory;
        std::string out, err;
    } cases[] = {
        {"no list", "", true, false, "", "blurmap: cannot open lenses.txt: No such file or directory\n"},
        {"a folder", "", false, true, "", "blurmap: cannot read lenses.txt: Is a directory\n"},
        {"empty", "", false, false, "", "blurmap: lenses.txt line 1: no crop factor\n"},
        {"comment first", "# full frame\n1\nA50 50 1.8 22\n", false, false, "",
         "blurmap: lenses.txt line 1: no crop factor\n"},
        {"three fields", "1\n# c\nA50 50 1.8\nB85 85 1.4 16\n", false, false, "",
         "blurmap: lenses.txt line 3: expected a name, a focal length, a smallest and a largest "
         "f-number\n"},
        {"unit on a number", "1\nA50 50mm 1.8 22\n", false, false, "",
         "blurmap: lenses.txt line 2: expected a name, a focal length, a smallest and a largest "
         "f-number\n"},
        // The comment's last five characters are read as line 3.
        {"long comment", "1\n" + long_comment + "A50 50 1.8 22\n", false, false, "",
         "blurmap: lenses.txt line 3: expected a name, a focal length, a smallest and a largest "
         "f-number\n"},
        {"long name", "1\nA50 50 1.8 22\nABCDEFGHIJKLMNOPQRST 50 1.8 22\n", false, false, "",
         "blurmap: lenses.txt line 3: lens name longer than 19 characters\n"},
        {"only comments", "1\n# nothing yet\n", false, false, "", "blurmap: lenses.txt lists no lens\n"},
        {"one lens too many", thousand_lenses() + "X 50 1.8 22\n", false, false,
         "\nToo many lines in lenses.txt!\n", ""},
        {"comment after 1000", thousand_lenses() + "# end\n", false, false,
         "\nToo many lines in lenses.txt!\n", ""},
        {"blank after 1000", thousand_lenses() + "\n", false, false,
         "\nToo many lines in lenses.txt!\n", ""},
    };
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.directory) {
            fs::create_directory(dir / "lenses.txt");
        } else if (!c.missing) {
            write_file(dir / "lenses.txt", c.lenses);
        }
        for (const char* name : output_files) {
            write_file(dir / name, std::string("earlier ").append(name).append("\n"));
            fs::last_write_time(dir / name, old_time);
        }
        RunResult r = run_blurmap(dir, {"0.1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        for (const char* name : output_files) {
            EXPECT_EQ(read_file(dir / name), std::string("earlier ").append(name).append("\n"));
            EXPECT_EQ(fs::last_write_time(dir / name), old_time) << name;
        }
    }
}

// Waits until the file `name` in the folder that `watch` (an inotify
// descriptor) watches for IN_CLOSE_NOWRITE has been closed; false after a
// minute without it.
bool await_close(int watch, const std::string& name) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 60000) != 1) return false;
        ssize_t size = read(watch, events, sizeof events);
        if (size <= 0) return false;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && name == event->name) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A run killed at any moment before its first output file is opened leaves
// the files of an earlier run as they were. A thousand lenses with a focal
// length of 3e-28 mm, below the range in which the evaluation can leave a
// lens out, are each evaluated in every cell: the grid takes a good part
// of a second, and the run is killed the moment lenses.txt is closed.
TEST(Blurmap, KilledWhileEvaluatingLeavesEarlierFilesAlone) {
    ScratchDir dir;
    std::string slow = "1\n";
    for (int k = 0; k < 1000; ++k) slow.append("T").append(std::to_string(k)).append(" 3e-28 1.4 16\n");
    write_file(dir / "lenses.txt", slow);
    for (const char* name : output_files) {
        write_file(dir / name, std::string("earlier ").append(name).append("\n"));
    }
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CLOSE_NOWRITE), 0) << std::strerror(errno);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.path.c_str()) != 0) _exit(127);
        execl(BLURMAP_EXE, BLURMAP_EXE, "0.1", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool closed = await_close(watch, "lenses.txt");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(watch);
    ASSERT_TRUE(closed) << "lenses.txt was never closed";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run ended before it was killed, status " << status;
    for (const char* name : output_files) {
        EXPECT_EQ(read_file(dir / name), std::string("earlier ").append(name).append("\n")) << name;
    }
}

TEST(Blurmap, ReportsStandardOutputThatCannotBeWritten) {
    const struct {
        const char* what;
        std::string lenses;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"usage", "", {}, 1},
        {"summary", three_lenses, {"0.3"}, 1},
        {"too many lines", thousand_lenses() + "# end\n", {"0.1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (!c.lenses.empty()) write_file(dir / "lenses.txt", c.lenses);
        RunOptions options;
        options.stdout_path = "/dev/full";
        RunResult r = run_blurmap(dir, c.args, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "blurmap: cannot write standard output: No space left on device\n");
    }
}

// The fast program against the straightforward one, each run as a user
// runs it in a folder of its own: the same summary line, messages and
// exit status, and the same seven files to the byte.
TEST(Blurmap, WritesWhatTheReferenceBuildWrites) {
    for (const lens_lists::Case& c : lens_lists::differential_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir fast, reference;
        write_file(fast / "lenses.txt", c.lenses);
        write_file(reference / "lenses.txt", c.lenses);
        RunResult got = run_blurmap(fast, {c.DOF_min});
        RunOptions options;
        options.cwd = reference.path;
        RunResult want = test_support::run(BLURMAP_REFERENCE_EXE, {c.DOF_min}, options);
        EXPECT_EQ(want.status, 0);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, want.err);
        for (const char* name : output_files) {
            // Whole-file comparison, but a short message on a difference.
            std::string got_file = read_file(fast / name), want_file = read_file(reference / name);
            if (got_file == want_file) continue;
            size_t at = 0;
            while (at < got_file.size() && at < want_file.size() && got_file[at] == want_file[at]) ++at;
            ADD_FAILURE() << name << " differs from byte " << at << ": \""
                          << got_file.substr(at > 20 ? at - 20 : 0, 60) << "\" against \""
                          << want_file.substr(at > 20 ? at - 20 : 0, 60) << "\"";
        }
    }
}

}  // namespace
