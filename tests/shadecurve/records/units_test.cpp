#include "shadecurve/records/records.h"

#include "shadecurve/records/probe_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A probe whose statements end in "hold", with its standard output on
// `out`: once it says "held" on standard error it writes nothing more until
// its standard input is closed, so what has reached `out` by then was
// handed to the system by the statements themselves, not by the end of the
// run.  No timing is assumed; the bound of 10 s on each wait only turns a
// hang into a failure.
class HeldProbe {
public:
    HeldProbe(int out, const std::vector<const char*>& statements) {
        int release[2], held[2];
        if (pipe(release) != 0 || pipe(held) != 0) ADD_FAILURE() << "no pipes";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(release[0], 0);
            dup2(out, 1);
            dup2(held[1], 2);
            for (int fd : {release[0], release[1], held[0], held[1], out}) close(fd);
            std::vector<const char*> argv = {RECORDS_PROBE};
            argv.insert(argv.end(), statements.begin(), statements.end());
            argv.push_back(nullptr);
            execv(RECORDS_PROBE, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(release[0]);
        close(held[1]);
        release_ = release[1];
        held_ = held[0];
    }
    ~HeldProbe() { finish(); }

    // Waits for "held".
    void wait_until_held() {
        EXPECT_EQ(read_until(held_, 5), "held\n");
    }

    // Lets the probe go on to its end and waits for it.
    void finish() {
        if (release_ >= 0) close(release_);
        if (held_ >= 0) close(held_);
        release_ = held_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Reads from fd until `want` bytes have come or it ends (npos: to its end).
    static std::string read_until(int fd, std::size_t want) {
        std::string got;
        char chunk[4096];
        while (got.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                ADD_FAILURE() << "nothing more came within 10 s after " << got.size() << " bytes";
                break;
            }
            const ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

    // What a pipe holds now, without waiting.
    static std::string read_waiting(int fd) {
        std::string got;
        char chunk[4096];
        for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int held_ = -1;
};

// The line arrives while the probe is held: it was handed over at the end
// of its statement.  A terminal passes data on through the kernel's own
// queue, so it is read as it comes rather than looked for at once.
TEST(StandardOutput, HandedOverAtEachStatementOnATerminal) {
    int terminal = -1, slave = -1;
    ASSERT_EQ(openpty(&terminal, &slave, nullptr, nullptr, nullptr), 0);
    HeldProbe probe(slave, {"say", "6", "28", "now", "hold", "plain"});
    close(slave);
    probe.wait_until_held();
    EXPECT_EQ(HeldProbe::read_until(terminal, 6), " now\r\n");  // the terminal adds the CR
    probe.finish();
    close(terminal);
}

// 1000 lines of 10 bytes: one full buffer of 8192 bytes is in the pipe
// when the statements are done, and the other 1808 come at the end.
TEST(StandardOutput, BufferedInBlocksOf8192BytesOtherwise) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    HeldProbe probe(ends[1], {"lines", "6", "104", "1000", "12345678", "hold", "plain"});
    close(ends[1]);
    probe.wait_until_held();
    EXPECT_EQ(HeldProbe::read_waiting(ends[0]).size(), 8192u);
    probe.finish();
    EXPECT_EQ(HeldProbe::read_until(ends[0], std::string::npos).size(), 1808u);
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
