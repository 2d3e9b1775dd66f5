/*
 * Runs the message functions under capture(), which turns the end of the process into a recorded
 * status, and compares the exact text on standard error. The program name is state shared by the
 * whole process, so the tests that depend on it set it first.
 */
#include "common/report.h"

#include "ended.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::capture;

TEST(Report, MessagesBeginWithTheProgramAndEndWithTheirStatus) {
    set_program_name("lensprog");
    const struct {
        const char* what;
        void (*call)();
        bool ends;
        // A call that returns leaves Outcome's initial -1 here, as the warn row expects.
        int status;
        const char* err;
    } cases[] = {
        {"fail", [] { fail("cannot read %s: %s", "a.dng", "No such file or directory"); }, true, 1,
         "lensprog: cannot read a.dng: No such file or directory\n"},
        {"fail_with", [] { fail_with(3, "odd status %d", 3); }, true, 3, "lensprog: odd status 3\n"},
        {"fail_usage", [] { fail_usage("unknown option '%s'", "--ring"); }, true, 2,
         "lensprog: unknown option '--ring'\nTry 'lensprog --help'.\n"},
        {"warn", [] { warn("%d%% of the centre clipped", 12); }, false, -1, "lensprog: warning: 12% of the centre clipped\n"},
        {"empty message", [] { fail("%s", ""); }, true, 1, "lensprog: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::Outcome o = capture(c.call);
        // Checked apart from the status, so that a warning that ended the run would be noticed.
        EXPECT_EQ(o.ended, c.ends);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_STREQ(program_name(), "lensprog");
}

// Standard output's buffered text goes out before the message, so that the
// two keep their order when they share one file (2>&1).
TEST(Report, FailWritesOutStandardOutputFirst) {
    set_program_name("p");
    test_support::Outcome o = capture([] {
        std::fputs("half a report\n", stdout);
        fail("stopped");
    });
    EXPECT_EQ(o.out, "half a report\n");
    EXPECT_EQ(o.err, "p: stopped\n");
}

TEST(Report, FormatHasNoLengthLimit) {
    const std::string long_name(100000, 'x');
    EXPECT_EQ(format("[%s]", long_name.c_str()), "[" + long_name + "]");
    EXPECT_EQ(format("%s", ""), "");
    // 2.25 is exact in binary and lies halfway, so it rounds to the even digit and gives 2.2;
    // width 5 adds two spaces in front.
    EXPECT_EQ(format("%5.1f|%-3d|", 2.25, 7), "  2.2|7  |");
}

}  // namespace
