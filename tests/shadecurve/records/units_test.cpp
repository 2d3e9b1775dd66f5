#include "shadecurve/records/records.h"

#include "shadecurve/records/probe_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

void open_name(int unit, const std::string& name, OpenStatus status) {
    open_unit({85, unit, false}, name.data(), name.size(), status);
}

void say(int unit, const char* text) { write_free_form({86, unit, false}, text, std::strlen(text)); }

double read_one(int unit) {
    double v = -99;
    InItem item = in_item(v);
    read_free_form({57, unit, false}, &item, 1);
    return v;
}

TEST(OpenUnit, CreatesWithReadWriteForAllUnderTheMask) {
    ScratchDir dir;
    const mode_t old_mask = umask(027);
    open_name(2, (dir / "new.dat").string(), OpenStatus::none);
    umask(old_mask);
    struct stat info;
    ASSERT_EQ(stat((dir / "new.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    close_unit({116, 2, false});
    EXPECT_EQ(read_file(dir / "new.dat"), "");  // opened and closed, never written
}

TEST(OpenUnit, AFileIsCutAfterItsFirstWriteAndOtherwiseKept) {
    ScratchDir dir;
    write_file(dir / "old.dat", "a long line that was there before\nand another\n");
    write_file(dir / "kept.dat", "untouched\n");
    open_name(2, (dir / "old.dat").string(), OpenStatus::none);
    say(2, "new");
    say(2, "lines");
    close_unit({116, 2, false});
    EXPECT_EQ(read_file(dir / "old.dat"), " new\n lines\n");

    open_name(2, (dir / "kept.dat").string(), OpenStatus::none);
    close_unit({116, 2, false});
    EXPECT_EQ(read_file(dir / "kept.dat"), "untouched\n");
}

TEST(OpenUnit, TrailingBlanksAreDroppedAndLeadingBlanksKept) {
    ScratchDir dir;
    write_file(dir / "data.txt", "1\n");
    write_file(dir / " data.txt", "2\n");
    const std::string plain = (dir / "data.txt").string();
    std::string padded = plain + std::string(128 - plain.size(), ' ');  // as cut from argv
    open_unit({54, 1, false}, padded.data(), padded.size(), OpenStatus::old);
    EXPECT_EQ(read_one(1), 1.0);
    close_unit({68, 1, false});

    const std::string lead = dir.path.string() + "/ data.txt  ";
    open_unit({54, 1, false}, lead.data(), lead.size(), OpenStatus::old);
    EXPECT_EQ(read_one(1), 2.0);
    close_unit({68, 1, false});
}

TEST(OpenUnit, ReopeningTheOpenFileKeepsTheReadingPosition) {
    ScratchDir dir;
    write_file(dir / "data.txt", "1\n2\n3\n");
    const std::string name = (dir / "data.txt").string();
    open_name(1, name, OpenStatus::old);
    EXPECT_EQ(read_one(1), 1.0);
    open_name(1, name, OpenStatus::old);
    // The same file by another name is still the same file.
    open_name(1, dir.path.string() + "/./data.txt", OpenStatus::none);
    EXPECT_EQ(read_one(1), 2.0);
    close_unit({68, 1, false});
}

TEST(OpenUnit, OpeningAnotherFileReleasesTheFirst) {
    ScratchDir dir;
    open_name(2, (dir / "first.dat").string(), OpenStatus::none);
    say(2, "first");
    open_name(2, (dir / "second.dat").string(), OpenStatus::none);
    say(2, "second");
    close_unit({116, 2, false});
    EXPECT_EQ(read_file(dir / "first.dat"), " first\n");
    EXPECT_EQ(read_file(dir / "second.dat"), " second\n");
}

TEST(OpenUnit, RefusalsEndTheRunAndCreateNothing) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "plain", "x\n");
    struct Row {
        const char* name;
        const char* status;
        const char* cause;
    } rows[] = {
        {"nosuch", "old", "File 'nosuch' does not exist"},
        {"", "old", "File '' does not exist"},
        {"sub", "old", "'sub' is a directory"},
        {"sub", "new", "'sub' is a directory"},
        {"plain/x", "new", "Not a directory"},
        {"nodir/x", "new", "No such file or directory"},
    };
    for (const Row& row : rows) {
        auto result = probe::run(dir, {"open", "1", "54", row.name, row.status});
        EXPECT_EQ(result.err, probe::report(54, 1, "", row.cause)) << row.name;
        EXPECT_EQ(result.status, 2);
    }
    EXPECT_FALSE(fs::exists(dir / "nosuch"));
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

// A device, pipe or FIFO is read when opened with status old and written
// when opened without: never both, so that a FIFO comes to its end and an
// output never goes into a FIFO that nobody reads.
TEST(OpenUnit, DevicesAndPipesOpenOneWay) {
    ScratchDir dir;
    struct Row {
        std::vector<std::string> statements;
        const char* out;
        std::string err;
    } rows[] = {
        {{"open", "1", "54", "/dev/null", "old", "read", "1", "57", "d", "eof", "say", "1", "86", "x"},
         " eof -99\n", probe::report(86, 1, "/dev/null", "Cannot write to file opened for READ")},
        {{"open", "2", "85", "/dev/null", "new", "say", "2", "86", "x", "read", "2", "57", "d", "eof"},
         "", probe::report(57, 2, "/dev/null", "Cannot read from file opened for WRITE")},
    };
    for (const Row& row : rows) {
        auto result = probe::run(dir, row.statements);
        EXPECT_EQ(result.out, row.out) << row.statements[3];
        EXPECT_EQ(result.err, row.err) << row.statements[3];
        EXPECT_EQ(result.status, 2);
    }
}

// A file that refuses writing with "Operation not permitted" (immutable)
// opens for reading only, like one without write permission.
TEST(OpenUnit, ImmutableFileOpensForReadingOnly) {
    ScratchDir dir;
    write_file(dir / "imm.dat", "5\n");
    const std::string file = (dir / "imm.dat").string();
    if (geteuid() != 0) GTEST_SKIP() << "setting the immutable attribute needs root";
    if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "the file system of " << dir.path << " has no chattr";
    }
    auto result = probe::run(
        dir, {"open", "2", "85", "imm.dat", "new", "read", "2", "57", "d", "noeof", "say", "2", "86", "x"});
    std::system(("chattr -i '" + file + "'").c_str());
    EXPECT_EQ(result.out, " ok 5\n");
    EXPECT_EQ(result.err, probe::report(86, 2, "imm.dat", "Cannot write to file opened for READ"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "imm.dat"), "5\n");
}

// What reaches `fd` from the probe `pid` before it has been quiet for half a
// second (it pauses two seconds after its statements); then it is waited for.
std::string arrived_while_running(int fd, pid_t pid) {
    std::string got;
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, got.empty() ? 10000 : 500) <= 0) break;
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return got;
}

TEST(StandardOutput, HandedOverAtEachStatementOnATerminal) {
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(RECORDS_PROBE, RECORDS_PROBE, "say", "6", "28", "now", "pause", "2000", "plain",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(arrived_while_running(terminal, pid), " now\r\n");  // the terminal adds the CR
    close(terminal);
}

TEST(StandardOutput, BufferedInBlocksOf8192BytesOtherwise) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        // 1000 lines of 10 bytes: one full buffer goes out, the rest waits.
        execl(RECORDS_PROBE, RECORDS_PROBE, "lines", "6", "104", "1000", "12345678", "pause",
              "2000", "plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    EXPECT_EQ(arrived_while_running(ends[0], pid).size(), 8192u);
    close(ends[0]);
}

// Permission bits bind only a user who is not root.
class OpenUnitPermissions : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = probe::unprivileged_unavailable();
        if (!why.empty()) GTEST_SKIP() << "permission cases skipped: " << why;
    }
    ScratchDir dir;
};

TEST_F(OpenUnitPermissions, ReadOnlyFileOpensAndRefusesTheFirstWrite) {
    write_file(dir / "ro.dat", "5\n");
    fs::permissions(dir / "ro.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto result = probe::run_unprivileged(
        dir, {"open", "2", "85", "ro.dat", "new", "read", "2", "57", "d", "noeof", "say", "2", "86", "x"});
    EXPECT_EQ(result.out, " ok 5\n");
    EXPECT_EQ(result.err, probe::report(86, 2, "ro.dat", "Cannot write to file opened for READ"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "ro.dat"), "5\n");
}

TEST_F(OpenUnitPermissions, WriteOnlyFileOpensAndRefusesReading) {
    write_file(dir / "wo.dat", "5\n");
    fs::permissions(dir / "wo.dat", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    auto result = probe::run_unprivileged(
        dir, {"open", "1", "54", "wo.dat", "old", "read", "1", "57", "d", "eof"});
    EXPECT_EQ(result.err, probe::report(57, 1, "wo.dat", "Cannot read from file opened for WRITE"));
    EXPECT_EQ(result.status, 2);
}

TEST_F(OpenUnitPermissions, NoAccessAtAllOrNoRightToCreate) {
    write_file(dir / "none.dat", "5\n");
    fs::permissions(dir / "none.dat", fs::perms::none);
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    struct Row {
        const char* name;
        const char* status;
    } rows[] = {{"none.dat", "old"}, {"none.dat", "new"}, {"ro/new.dat", "new"}};
    for (const Row& row : rows) {
        auto result = probe::run_unprivileged(dir, {"open", "2", "85", row.name, row.status});
        EXPECT_EQ(result.err, probe::report(85, 2, "", std::string("Permission denied trying to open file '") +
                                                           row.name + "'"))
            << row.name;
        EXPECT_EQ(result.status, 2);
    }
    EXPECT_FALSE(fs::exists(dir / "ro" / "new.dat"));
}

}  // namespace
