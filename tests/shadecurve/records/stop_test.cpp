/*
 * Feeds lists of statement words to the records probe and checks how a run ends: exit status,
 * standard error, standard output and the files left behind. Unit 6 is standard output, units 1
 * and 2 are files, and the number after a unit is the location an error report names. Output is
 * buffered, so the cases turn on when a buffer reaches the system and which statement a refusal is
 * charged to.
 */
#include "shadecurve/records/probe_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;

// The statements of a run that writes a report line and a parameter file,
// to be ended in the ways under test.
const std::vector<std::string> some_output = {
    "say", "6", "28", "report line",                   //
    "open", "2", "85", "vign_params.dat", "new",       //
    "fmt", "2", "86", "(I4,3(1PE15.7))", "2", "i:4", "d:0.5"};

// The first list is taken by value, so the shared opening statements are copied and stay the same
// for the next row.
std::vector<std::string> then(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Stops, EveryEndWritesOutEveryUnit) {
    struct Row {
        std::vector<std::string> ending;
        int status;
        const char* err;
    } rows[] = {
        {{"plain"}, 0, ""},
        {{"stop", "singular matrix in gaussj"}, 0, "STOP singular matrix in gaussj\n"},
        {{"stop", "i>Ndat_max!"}, 0, "STOP i>Ndat_max!\n"},
        {{"stop", ""}, 0, "STOP \n"},
        {{"return"}, 0, ""},  // a normal return from main
        {{"exit", "3"}, 3, ""},
        {{"readtext", "37", "x", "i"}, 2, "At line 37 of file shadecurve\n"
                                          "Fatal runtime error: Bad integer for item 1 in list input\n"},
    };
    for (const Row& row : rows) {
        // A new directory for each row keeps a file left by one ending from satisfying the check
        // of the next.
        ScratchDir dir;
        auto result = probe::run(dir, then(some_output, row.ending));
        EXPECT_EQ(result.status, row.status) << row.ending[0];
        EXPECT_EQ(result.err, row.err) << row.ending[0];
        EXPECT_EQ(result.out, " report line\n") << row.ending[0];
        EXPECT_EQ(read_file(dir / "vign_params.dat"), "   4  5.0000000E-01\n") << row.ending[0];
    }
}

// With both streams merged, the order of the text shows the order of the writes: "held" is said
// first but comes out last, after the STOP line or the error report.
TEST(Stops, MessagesAndReportsGoAheadOfBufferedOutput) {
    ScratchDir dir;
    test_support::RunOptions merged;
    merged.merge_stderr = true;
    auto stop = probe::run(dir, {"say", "6", "28", "held", "stop", "done"}, merged);
    EXPECT_EQ(stop.out, "STOP done\n held\n");
    // Blank text holds no item at all, which is reported as the end of the file and not as a bad
    // integer.
    auto failure = probe::run(dir, {"say", "6", "28", "held", "readtext", "37", " ", "i"}, merged);
    EXPECT_EQ(failure.out, probe::report(37, "End of file") + " held\n");
}

TEST(RefusedWrites, StandardOutputOnAFullDevice) {
    ScratchDir dir;
    test_support::RunOptions full;
    full.stdout_path = "/dev/full";
    // The last row writes 10000 lines of 13 bytes, a blank, 11 characters and a newline, which is
    // far more than a buffer of 8192 bytes holds.
    struct Row {
        std::vector<std::string> args;
        int location;
        const char* err_before;
    } rows[] = {
        // Found when the buffer is written out at the end of the run: the
        // location of the last statement on the unit.
        {{"say", "6", "28", "a", "say", "6", "30", "b", "plain"}, 30, ""},
        {{"say", "6", "28", "a", "return"}, 28, ""},
        {{"say", "6", "28", "a", "stop", "late"}, 28, "STOP late\n"},
        // Found when the buffer fills up during a statement: that statement.
        {{"lines", "6", "104", "10000", "report line"}, 104, ""},
    };
    for (const Row& row : rows) {
        auto result = probe::run(dir, row.args, full);
        // A STOP message comes before the report, because the refusal shows up when the buffer is
        // written out after it.
        EXPECT_EQ(result.err, row.err_before + probe::report(row.location, 6, "stdout",
                                                             "No space left on device"));
        EXPECT_EQ(result.status, 2);
    }
}

TEST(RefusedWrites, AFileOnAFullDeviceAndTheOtherUnitsStillWrittenOut) {
    ScratchDir dir;
    // The link gives the device a name inside the scratch directory, and the report must use that
    // name, not the target's.
    fs::create_symlink("/dev/full", dir / "full.dat");
    // Unit 2 holds a short record in its buffer when unit 1 is opened and written. No row closes
    // unit 1, so "kept" reaches other.dat only if the failing end still writes out the other
    // units.
    const std::vector<std::string> opened = {"open", "2", "85", "full.dat", "new",
                                             "fmt",  "2", "86", "(I4)", "1", "i:4",
                                             "open", "1", "54", "other.dat", "new",
                                             "say",  "1", "55", "kept"};
    struct Row {
        std::vector<std::string> ending;
        int location;
    } rows[] = {
        {{"close", "2", "116"}, 116},
        {{"plain"}, 86},
        {{"lines", "2", "112", "1000", "0123456789"}, 112},
    };
    // The same pending record is charged to 116 when the close writes it out and to 86 when the
    // end of the run does. The 1000 lines of 12 bytes overflow the buffer, so 112 is charged.
    for (const Row& row : rows) {
        auto result = probe::run(dir, then(opened, row.ending));
        EXPECT_EQ(result.err, probe::report(row.location, 2, "full.dat", "No space left on device"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(dir / "other.dat"), " kept\n");
    }
}

// A pipe whose reader has gone: the write is refused and reported instead of
// the run being killed by SIGPIPE.
TEST(RefusedWrites, AClosedPipe) {
    ScratchDir dir;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Closed before the fork, so that no process holds a reading end; with one open, the write
    // would succeed.
    close(ends[0]);
    const std::string err_path = (dir / "err.txt").string();
    const std::string file = (dir / "other.dat").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // After the fork the child leaves through _exit, which skips the exit handlers and stdio
        // buffers copied from the test process.
        if (err < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // An ignored signal stays ignored across exec. Setting the default makes sure that the
        // probe itself has to keep SIGPIPE from killing it.
        signal(SIGPIPE, SIG_DFL);
        execl(RECORDS_PROBE, RECORDS_PROBE, "open", "1", "54", file.c_str(), "new", "say", "1",
              "55", "kept", "say", "6", "104", "report line", "plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(err_path), probe::report(104, 6, "stdout", "Broken pipe"));
    EXPECT_EQ(read_file(file), " kept\n");
}

}  // namespace
