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
    // Names that would reach the lensfun document with a terminal's escape
    // sequence, or bytes that are not UTF-8, which no XML reader takes.
    dng_writer::DngImage escaped_maker, broken_lens, fixed_lens;
    escaped_maker.make = "Test\x1b[2Jmaker";
    broken_lens.lens_model = "Test 50mm \xff\xfe";
    fixed_lens.lens_model = "";
    fixed_lens.model = "Flat\x7f";
    const std::vector<std::string> lensfun = {"lensfun", "--crop", "1.5", "--from", "flat.dng"};
    const Case cases[] = {
        {"a frame of 12:1", strip, {"report", "--from", "flat.dng"},
         "vignexport: --from: flat.dng is 480 x 40 pixels, a frame beyond 10:1: give its --aspect\n"},
        {"an escape sequence in the maker", escaped_maker, lensfun,
         "vignexport: --from: flat.dng: the camera maker \"Test\\x1b[2Jmaker\" holds a control character or is "
         "not UTF-8; give --maker\n"},
        {"a lens model that is not UTF-8", broken_lens, lensfun,
         "vignexport: --from: flat.dng: the lens model \"Test 50mm \\xff\\xfe\" holds a control character or is "
         "not UTF-8; give --model\n"},
        {"a camera model with DEL standing for the lens", fixed_lens, lensfun,
         "vignexport: --from: flat.dng: the camera model \"Flat\\x7f\" holds a control character or is not "
         "UTF-8; give --model\n"},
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
}

// What the command line gives wins over the file, so a file whose frame or
// names cannot be taken still serves for the rest; and a name that no
// output holds is not checked at all.
// The gain maps' pattern is the file's: a --cfa that disagrees is refused,
// a sensor without a 2 x 2 pattern gets no gain maps.
TEST(FromImage, GainMapsTakeTheFilesColourPattern) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
    dng_writer::DngImage bggr, xtrans;
    bggr.cfa = {2, 1, 1, 0};
    xtrans.width = 36;
    xtrans.height = 24;
    xtrans.cfa_rows = xtrans.cfa_cols = 6;
    xtrans.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                  1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    auto grey = [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; };
    dng_writer::write_dng(dir / "bggr.dng", bggr, grey);
    dng_writer::write_dng(dir / "xtrans.dng", xtrans, grey);

    RunResult run = vignexport({"dng", "--from", "bggr.dng", "--text"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("opcode 1: GainMap (id 9), DNG 1.3.0.0, flags 1 (optional), "), std::string::npos);
    EXPECT_NE(run.out.find("  gain 1/V of channel 3 (blue)\n  top 0, left 0,"), std::string::npos) << run.out;
    EXPECT_EQ(vignexport({"dng", "--from", "bggr.dng", "--cfa", "BGGR", "--text"}, dir.path).status, 0);

    run = vignexport({"dng", "--from", "bggr.dng", "--cfa", "RGGB", "-o", "maps.bin"}, dir.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "vignexport: --cfa RGGB: bggr.dng's sensor has the pattern BGGR; a wrong pattern puts each colour's "
              "gains on another colour's sites\nTry 'vignexport --help'.\n");
    run = vignexport({"dng", "--from", "xtrans.dng", "-o", "maps.bin"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vignexport: --from: xtrans.dng has a 6 x 6 filter pattern (X-Trans): gain maps need a 2 x 2 pattern of "
              "red, green and blue; dng --radial writes one curve for every site\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "maps.bin"));
    EXPECT_EQ(vignexport({"dng", "--from", "xtrans.dng", "--radial", "--text"}, dir.path).status, 0);
}

TEST(FromImage, OptionsGivenWinOverTheFile) {
    dng_writer::DngImage strip, escaped;
    strip.width = 480;
    strip.height = 40;
    escaped.make = "Test\x1b[2Jmaker";
    escaped.lens_model = "Test 50mm \xff";
    const struct {
        const char* what;
        dng_writer::DngImage image;
        std::vector<std::string> args;
    } cases[] = {
        {"--aspect over a frame of 12:1", strip, {"report", "--aspect", "3:2", "--from", "flat.dng"}},
        {"--maker and --model over names that cannot be written", escaped,
         {"lensfun", "--crop", "1.5", "--maker", "M", "--model", "L", "--from", "flat.dng"}},
        {"names that cannot be written in a report", escaped, {"report", "--from", "flat.dng"}},
        {"names that cannot be written in a gain map", escaped, {"dng", "--text", "--from", "flat.dng"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "vign_params.dat", params_text(designed_curves(-0.5, -0.1)));
        dng_writer::write_dng(dir / "flat.dng", c.image, [](std::uint32_t, std::uint32_t) { return std::uint16_t{2000}; });
        RunResult run = vignexport(c.args, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
