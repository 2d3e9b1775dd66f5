// The child-process runner is what every end-to-end test stands on.
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

namespace test_support {
namespace {

TEST(Subprocess, SeparatesStreamsAndKeepsExitStatus) {
    RunResult r = run("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
}

// The text exceeds a usual 65536-byte pipe, so it takes several writes. Reading count back through
// the scratch path shows that the child really worked in that directory.
TEST(Subprocess, FeedsStandardInputAndRunsInTheGivenDirectory) {
    ScratchDir dir;
    RunOptions options;
    options.cwd = dir.path;
    options.stdin_text = std::string(200000, 'x');  // more than a pipe holds
    RunResult r = run("/bin/sh", {"-c", "wc -c > count; cat count"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "200000\n");
    EXPECT_EQ(read_file(dir / "count"), "200000\n");
}

// Here $$ is the shell's own process id, so the child itself dies of SIGSEGV, number 11, and the
// status keeps its initial -1.
TEST(Subprocess, ReportsTheSignalThatEndedTheChild) {
    RunResult r = run("/bin/sh", {"-c", "kill -SEGV $$"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, 11);
}

}  // namespace
}  // namespace test_support
