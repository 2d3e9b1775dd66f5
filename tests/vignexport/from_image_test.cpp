// --from IMAGE: what a raw file's metadata gives a run, and what of it is
// refused.
#include "fixtures.h"

#include "support/dng_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::designed_curves;
using vignexport_test::params_text;
using vignexport_test::vignexport;

// A raw file whose frame, names or exposure cannot go into a profile is
// refused, naming the file; nothing is written.
TEST(FromImage, RefusesWhatAProfileCannotHold) {
    struct Case {
        const char* what;
        dng_writer::DngImage image;
        std::vector<std::string> args;
        std::string err;
    };
    dng_writer::DngImage strip;
    strip.width = 480;
    strip.height = 40;
    const Case cases[] = {
        {"a frame of 12:1", strip, {"report", "--from", "flat.dng"},
         "vignexport: --from: flat.dng is 480 x 40 pixels, a frame beyond 10:1: give its --aspect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
        dng_writer::write_dng(dir / "flat.dng", c.image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.txt"});
        RunResult run = vignexport(args, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
    }
    // The frame's own aspect ratio given on the command line wins.
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
    dng_writer::write_dng(dir / "flat.dng", strip, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
    RunResult run = vignexport({"report", "--aspect", "3:2", "--from", "flat.dng"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
