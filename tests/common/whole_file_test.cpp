/*
 * Exercises write_whole_file() on the kinds of target a name can lead to, checking its result,
 * which is 0 or an errno value, and then the state of the folder. Ordinary files are replaced by a
 * new inode, while hard-linked files, devices, FIFOs and the process's own descriptors are written
 * in place. Cases that need a resource limit, an ending signal or a redirected standard output run
 * in a forked child, so that the test process keeps its own state.
 */
#include "common/whole_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// The names in `dir` other than those expected: a temporary file left behind.
std::vector<std::string> names_in(const fs::path& dir) {
    // Directory iteration has no set order, so the names are sorted to let callers compare whole
    // lists; a stray temporary file shows up as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links and keeps the permission, set-id and sticky bits; 0 stands for a file that cannot
// be examined.
mode_t mode_of(const fs::path& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Uses lstat, so a link gives its own inode and not its target's.
ino_t inode_of(const fs::path& file) {
    struct stat st;
    return lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WholeFile, RegularFilesAreReplacedWhole) {
    // The mode expected for a new file depends on the mask: 0666 without the bits of 022 is 0644.
    // The mask belongs to the whole process and is put back at the end.
    const mode_t mask = umask(022);
    {
        SCOPED_TRACE("an absent name gets the mode of an ordinary open");
        ScratchDir dir;
        EXPECT_EQ(write_whole_file((dir / "new.txt").string(), "new\n"), 0);
        EXPECT_EQ(read_file(dir / "new.txt"), "new\n");
        EXPECT_EQ(mode_of(dir / "new.txt"), 0644u);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"new.txt"});
    }
    {
        SCOPED_TRACE("an earlier file keeps its permission bits and is a new inode");
        ScratchDir dir;
        write_file(dir / "old.txt", "a much longer earlier content\n");
        // 0640 differs from the 0644 a new file would get under this mask, so finding it
        // afterwards shows the bits were carried over.
        chmod((dir / "old.txt").c_str(), 0640);
        const ino_t before = inode_of(dir / "old.txt");
        EXPECT_EQ(write_whole_file((dir / "old.txt").string(), "short\n"), 0);
        EXPECT_EQ(read_file(dir / "old.txt"), "short\n");
        EXPECT_EQ(mode_of(dir / "old.txt"), 0640u);
        EXPECT_NE(inode_of(dir / "old.txt"), before);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.txt"});
    }
    {
        SCOPED_TRACE("a relative name, and an empty content");
        ScratchDir dir;
        const fs::path here = fs::current_path();
        // The bare name is resolved against the current folder, which is process-wide and is
        // restored before the checks.
        fs::current_path(dir.path);
        EXPECT_EQ(write_whole_file("rel.txt", ""), 0);
        fs::current_path(here);
        // Existence is checked by itself because the expected content is empty.
        EXPECT_TRUE(fs::exists(dir / "rel.txt"));
        EXPECT_EQ(read_file(dir / "rel.txt"), "");
    }
    umask(mask);
}

TEST(WholeFile, LinksAreFollowedToTheirTarget) {
    ScratchDir dir;
    fs::create_directory(dir / "elsewhere");
    write_file(dir / "elsewhere" / "target.txt", "earlier\n");
    fs::create_symlink("elsewhere/target.txt", dir / "link");
    fs::create_symlink("link", dir / "link-to-link");
    // The name resolves through link to elsewhere/target.txt, so the new content must appear there
    // while both links remain links.
    EXPECT_EQ(write_whole_file((dir / "link-to-link").string(), "through two links\n"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-link"));
    EXPECT_EQ(read_file(dir / "elsewhere" / "target.txt"), "through two links\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"elsewhere", "link", "link-to-link"}));
    EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"target.txt"});

    // A dangling link makes its target, as an ordinary open would.
    fs::create_symlink("made.txt", dir / "dangling");
    EXPECT_EQ(write_whole_file((dir / "dangling").string(), "made\n"), 0);
    EXPECT_EQ(read_file(dir / "made.txt"), "made\n");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // The two links point at each other, so resolving them has no end and the system's own error
    // for this is expected.
    EXPECT_EQ(write_whole_file((dir / "loop-a").string(), "x"), ELOOP);
}

TEST(WholeFile, HardLinkedFilesAreWrittenInPlace) {
    ScratchDir dir;
    write_file(dir / "one", "earlier, longer content\n");
    fs::create_hard_link(dir / "one", dir / "two");
    const ino_t before = inode_of(dir / "one");
    EXPECT_EQ(write_whole_file((dir / "two").string(), "both\n"), 0);
    // Replacing the file would give "two" a new inode and leave "one" with the earlier text. The
    // new content is shorter, so the old tail must be cut off as well.
    EXPECT_EQ(inode_of(dir / "two"), before);
    EXPECT_EQ(read_file(dir / "one"), "both\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"one", "two"}));
}

// Faults of the write itself: the earlier file stays as it was, and no
// temporary file is left, in the target's folder or the folder above it.
TEST(WholeFile, AFailedWriteLeavesTheEarlierFileAndNoTrace) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "out.txt", "earlier\n");
    const std::string big(100000, 'x');
    const pid_t child = fork();
    if (child == 0) {
        // With the signal ignored, a write past the size limit fails with EFBIG instead of killing
        // the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The content is 100000 bytes against a limit of 4096, so the failure comes after part of
        // it could be written.
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The errno value travels to the parent as the exit status; _exit also keeps the child
        // from flushing stdio buffers copied from the test process.
        _exit(write_whole_file((dir / "sub" / "out.txt").string(), big));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_EQ(read_file(dir / "sub" / "out.txt"), "earlier\n");
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"sub"});

    // A folder in the way, and a missing folder.
    fs::create_directory(dir / "folder");
    // Three different obstacles, told apart by their errno values; the empty name counts as a
    // missing file.
    EXPECT_EQ(write_whole_file((dir / "folder").string(), "x"), EISDIR);
    EXPECT_EQ(write_whole_file((dir / "missing" / "x").string(), "x"), ENOENT);
    EXPECT_EQ(write_whole_file("", "x"), ENOENT);
}

// A SIGTERM while the temporary file exists removes it and ends the
// process by the signal, as it would have ended.
TEST(WholeFile, AnEndingSignalRemovesTheTemporaryFile) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "out.txt", "earlier\n");
    const pid_t child = fork();
    if (child == 0) {
        // The signal arrives in the middle of the write: the file-size
        // limit stops it, and its SIGXFSZ is turned into a SIGTERM.
        std::signal(SIGXFSZ, [](int) { std::raise(SIGTERM); });
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        write_whole_file((dir / "sub" / "out.txt").string(), std::string(100000, 'x'));
        // Reached if no signal ended the child; the normal exit then fails the WIFSIGNALED check
        // below.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(read_file(dir / "sub" / "out.txt"), "earlier\n");
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"out.txt"});
}

// Devices and FIFOs are written in place and stay what they are.  The
// device nodes are made in the test's own folder, never the system's.
TEST(WholeFile, DevicesAndFifosAreWrittenInPlace) {
    ScratchDir dir;
    // On Linux, character devices 1:3 and 1:7 are the null and full devices. Creating nodes takes
    // a privilege, so this part is skipped where mknod fails.
    const bool nodes = mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                       mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (nodes) {
        EXPECT_EQ(write_whole_file((dir / "null").string(), "gone\n"), 0);
        // The full device refuses written data with ENOSPC, which shows that an error met while
        // writing in place reaches the caller, here and through the link below.
        EXPECT_EQ(write_whole_file((dir / "full").string(), "gone\n"), ENOSPC);
        fs::create_symlink("full", dir / "link-to-full");
        EXPECT_EQ(write_whole_file((dir / "link-to-full").string(), "gone\n"), ENOSPC);
        EXPECT_TRUE(fs::is_character_file(dir / "null"));
        EXPECT_TRUE(fs::is_character_file(dir / "full"));
    } else {
        std::printf("device nodes skipped: mknod needs CAP_MKNOD here (%s)\n", std::strerror(errno));
    }
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string through;
    // Opening a FIFO for writing normally waits for a reader, so one must run alongside; the join
    // makes its string complete before it is compared.
    std::thread reader([&] { through = read_file(dir / "fifo"); });
    EXPECT_EQ(write_whole_file((dir / "fifo").string(), "through the fifo\n"), 0);
    reader.join();
    EXPECT_EQ(through, "through the fifo\n");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    // With nodes the folder holds null, full, link-to-full and fifo; without them, just fifo.
    EXPECT_EQ(names_in(dir.path).size(), nodes ? 4u : 1u);
}

// /dev/stdout and its kin are the process's own descriptor: the bytes join
// what was written there, in a file opened for appending too.
TEST(WholeFile, OwnDescriptorNamesWriteThroughTheDescriptor) {
    ScratchDir dir;
    write_file(dir / "log", "before\n");
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const pid_t child = fork();
        if (child == 0) {
            // Each child opens the log afresh for appending, so its line lands after the earlier
            // ones. Replacing the file, or truncating it, would lose "before" and the lines of the
            // previous names.
            const int fd = open((dir / "log").c_str(), O_WRONLY | O_APPEND);
            // Descriptor 1 is redirected in the child alone; the test's own standard output is
            // untouched.
            dup2(fd, 1);
            _exit(write_whole_file(name, std::string(name) + "\n"));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(read_file(dir / "log"), "before\n/dev/stdout\n/dev/fd/1\n/proc/self/fd/1\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "log"));
}

}  // namespace
