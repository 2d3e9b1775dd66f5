// blurmap, end to end, against failing systems and hostile callers: a full
// disk or a folder in place of one of its seven files, folders and lists it
// may not use, closed descriptors, pipes, a file-size limit, and lens lists
// of extreme sizes.  Each run must end with its own message and exit
// status, never status 0 after a lost write, and a run refused before its
// output stage must leave the files of an earlier run alone.
#include "faults/fault_rows.h"

#include <string>
#include <vector>

namespace {

using namespace faults;
using BlurmapFaults = FaultTest;

const char* const blurmap_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                     "dist.dat",     "best.dat", "labels.dat"};

const char* const two_lenses = "1\nA50 50 1.8 22\nB85 85 1.4 16\n";

RunResult run_in(const ScratchDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    return test_support::run(BLURMAP_EXE, args, options);
}

RunResult run_unprivileged_in(const ScratchDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    return test_support::run_unprivileged(BLURMAP_EXE, args, options);
}

// A file that cannot be written ends the run at that file: the files
// before it hold this run's text, and the one that failed and those after
// it are as the failure left them (the device or the folder in its place,
// the files of an earlier run).
TEST_F(BlurmapFaults, RefusedOutputFileEndsTheRunThere) {
    ScratchDir normal;
    write_file(normal / "lenses.txt", two_lenses);
    ASSERT_EQ(run_in(normal, {"0.1"}).status, 0);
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
        RunResult r = run_in(dir, {"0.1"});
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

TEST_F(BlurmapFaults, FolderAndListItMayNotUse) {
    const std::string why = test_support::unprivileged_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    {
        SCOPED_TRACE("folder without write permission");
        ScratchDir dir;
        write_file(dir / "lenses.txt", two_lenses);
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        RunResult r = run_unprivileged_in(dir, {"0.1"});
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
        RunResult r = run_unprivileged_in(dir, {"0.1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "blurmap: cannot open lenses.txt: Permission denied\n");
        earlier.expect_untouched();
    }
}

TEST_F(BlurmapFaults, ListsOfExtremeSizes) {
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
        RunResult r = run_in(dir, {"0.1"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        earlier.expect_untouched();
    }
}

TEST_F(BlurmapFaults, HundredThousandCommentLinesChangeNothing) {
    std::string commented = "1\n";
    for (int k = 0; k < 100000; ++k) commented += "# a note on the lenses below\n";
    commented += "A50 50 1.8 22\nB85 85 1.4 16\n";
    ScratchDir plain, noted;
    write_file(plain / "lenses.txt", two_lenses);
    write_file(noted / "lenses.txt", commented);
    RunResult a = run_in(plain, {"0.1"});
    RunResult b = run_in(noted, {"0.1"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(b.out, a.out);
    for (const char* name : blurmap_files) {
        EXPECT_EQ(read_file(noted / name), read_file(plain / name)) << name;
    }
}

// Started from scripts and shells in the ways that used to harm data or
// die without a word: every run ends with its own message and status and
// writes only where it should.
TEST_F(BlurmapFaults, StartedTheWaysScriptsStartThem) {
    ScratchDir maps;
    write_file(maps / "lenses.txt", two_lenses);
    const RunResult map_run = run_in(maps, {"0.1"});
    ASSERT_EQ(map_run.status, 0);
    std::vector<File> map_files;
    for (const char* name : blurmap_files) map_files.push_back({name, read_file(maps / name)});
    const File lenses = {"lenses.txt", two_lenses};
    // The first two files of the run, the second cut at the limit, and the
    // last five as an earlier run left them.
    std::vector<File> under_limit = {map_files[0], map_files[1]};
    under_limit[1].content.resize(100000);
    std::vector<File> earlier_maps = {lenses};
    for (int k = 2; k < 7; ++k) earlier_maps.push_back({blurmap_files[k], "earlier\n"});

    run_rows({
        {.what = "standard input closed",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {lenses}, .options = closed(0),
         .out = map_run.out, .outputs = map_files},
        {.what = "standard output closed",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {lenses}, .options = closed(1), .status = 1,
         .err = "blurmap: cannot write standard output: Bad file descriptor\n", .outputs = map_files},
        {.what = "standard error closed, a refused list",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {{"lenses.txt", "1\nA50 50 1.8\n"}},
         .options = closed(2), .status = 1},
        {.what = "under a file-size limit",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = earlier_maps, .options = size_limit(100000),
         .status = 1, .err = "blurmap: cannot write id.dat: File too large\n", .outputs = under_limit},
        {.what = "standard output on a full disk",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {lenses}, .status = 1,
         .err = "blurmap: cannot write standard output: No space left on device\n", .outputs = map_files,
         .stdout_full = true},
        {.what = "id.dat a full device",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = earlier_maps, .status = 1,
         .err = "blurmap: cannot write id.dat: No space left on device\n", .outputs = {map_files[0]},
         .nodes = {{"id.dat", Device::full}}},
        {.what = "id.dat a null device",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {lenses}, .out = map_run.out,
         .outputs = {map_files[0], map_files[2], map_files[3], map_files[4], map_files[5], map_files[6]},
         .nodes = {{"id.dat", Device::null}}},
        {.what = "into a closed pipe",
         .program = BLURMAP_EXE, .args = {"0.1"}, .inputs = {lenses}, .options = closed_pipe(), .status = 1,
         .err = "blurmap: cannot write standard output: Broken pipe\n", .outputs = map_files},
    });
}

}  // namespace
