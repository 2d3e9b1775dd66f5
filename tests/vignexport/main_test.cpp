// vignexport end to end: its refusals, the report, the lensfun document and
// hugin's options, byte for byte.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using vignexport_test::designed_curves;
using vignexport_test::params_text;
using vignexport_test::vignexport;

// ln V = −0.5 r² − 0.1 r⁴ in channel 4: 0.6 nepers, 0.87 EV, at the corner.
const std::string designed = params_text(designed_curves(-0.5, -0.1));

const char* const good_header = "   2  0.0000000E+00 -1.0000000E-01 -2.0000000E-01\n";

// Refusals caused by what the input holds or by a file that cannot be used. They end with status
// 1, while a command line that cannot be followed ends with 2. The message is compared whole,
// since its line, column and channel numbers are what lead a user to the bad field.
TEST(Vignexport, RefusesWhatItCannotExport) {
    struct Case {
        // Shown by SCOPED_TRACE when a check fails; it has no part in the run itself.
        const char* what;
        std::vector<std::string> args;
        std::string params;  // vign_params.dat in the run folder, none when empty
        // The complete standard error, prefix and line end included, so a second message or a
        // warning ahead of the refusal would fail the case too.
        std::string err;
    };
    // The curve no lens has is worked out like this: channel 4 is 1 − 3r and --radius 10 puts the
    // corner at r = 10, so the fall-off there is 30 nepers. −30 EV is 30 · ln 2 = 20.79 nepers,
    // reached at 0.693 of the corner, and the message names 0.694, just past it. The constant 1
    // does not count: with it the limit would be met at 0.726. Where a case has good lines besides
    // the bad one, they keep the refusal tied to the one defect named.
    const Case cases[] = {
        {"no run folder", {"report", "nosuch"}, designed,
         "vignexport: cannot read nosuch/vign_params.dat: No such file or directory\n"},
        {"an empty file", {"report"}, " ",  // replaced by an empty file below
         "vignexport: vign_params.dat is empty: no shadecurve result in it\n"},
        {"a run that stopped at a singular fit",
         {"report"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00 -1.0000000E-01\n",
         "vignexport: vign_params.dat holds 2 of the 4 channel lines: the shadecurve run stopped before channel 3 "
         "(blue) (a singular fit); no profile is written from it\n"},
        {"a file cut short in its last line",
         {"lensfun"},
         designed.substr(0, designed.size() - 1),
         "vignexport: vign_params.dat line 5 has no line end: the file is cut short\n"},
        {"a NaN coefficient",
         {"hugin"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00            NaN\n" +
             "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00 -1.0000000E-01\n",
         "vignexport: vign_params.dat line 3: coefficient 2 of channel 2 (green) is NaN: the fit failed; no profile "
         "is written from it\n"},
        {"an infinite coefficient",
         {"report"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00 -1.0000000E-01\n" +
             "      -Infinity -1.0000000E-01\n  1.0000000E+00 -1.0000000E-01\n",
         "vignexport: vign_params.dat line 4: coefficient 1 of channel 3 (blue) is infinite: the fit failed; no "
         "profile is written from it\n"},
        {"the NaN offsets of an empty measurement file",
         {"report"},
         "   2            NaN            NaN            NaN\n",
         "vignexport: vign_params.dat line 1: the offset of channel 1 (red) is NaN: the measurements gave no usable "
         "total; no profile is written from it\n"},
        {"Npoly 0",
         {"report"},
         "   0            NaN            NaN            NaN\n\n\n\n",
         "vignexport: vign_params.dat line 1: Npoly 0: shadecurve fits 1 to 20 coefficients (a run with Npoly 0 "
         "stops before any fit)\n"},
        {"a curve no lens has",
         {"report", "--radius", "10"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00 -1.0000000E-01\n" +
             "  1.0000000E+00 -1.0000000E-01\n  1.0000000E+00 -3.0000000E+00\n",
         "vignexport: vign_params.dat: channel 4 (mean) goes past -30 EV at r = 0.694 of the corner: not a fall-off "
         "that a profile can hold\n"},
        {"a field that is no number",
         {"report"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000X-01\n",
         "vignexport: vign_params.dat line 2, channel 1 (red), columns 16-30: \" -1.0000000X-01\" is not a number\n"},
        {"a line of the wrong width",
         {"report"},
         std::string(good_header) + "  1.0000000E+00 -1.0000000E-01  0.0000000E+00\n",
         "vignexport: vign_params.dat line 2, channel 1 (red): 45 characters, 30 expected for 2 coefficients of 15 "
         "columns\n"},
        {"a sixth line", {"report"}, designed + "\n",
         "vignexport: vign_params.dat line 6: more than 5 lines: not a vign_params.dat of shadecurve\n"},
        {"a channel that was not fitted",
         {"lensfun", "--maker", "M", "--model", "L", "--crop", "1", "--focal", "50", "--aperture", "2", "--channel", "2"},
         std::string(good_header) + "  0.0000000E+00  0.0000000E+00\n  0.0000000E+00  0.0000000E+00\n" +
             "  0.0000000E+00  0.0000000E+00\n  7.0000000E+00 -1.0000000E-01\n",
         "vignexport: vign_params.dat: channel 2 (green) was not fitted (its line is all zeros: every bval was "
         "zero); pick another with --channel\n"},
        {"gain maps without the colours",
         {"dng", "--size", "60x40", "-o", "x.bin"},
         std::string(good_header) + "  0.0000000E+00  0.0000000E+00\n  0.0000000E+00  0.0000000E+00\n" +
             "  0.0000000E+00  0.0000000E+00\n  7.0000000E+00 -1.0000000E-01\n",
         "vignexport: vign_params.dat: channel 1 (red) was not fitted (every bval was zero): no gain map per colour; "
         "--radial writes one curve\n"},
        {"measurements with commas", {"report", "--measurements", "m.txt"}, designed,
         "vignexport: m.txt line 1: \"0,1,1,1,1,1,1\": commas, null values, slashes and repeat counts are not read "
         "here; write the records as numbers separated by blanks\n"},
        {"an output over its own input", {"report", "-o", "./vign_params.dat"}, designed,
         "vignexport: -o ./vign_params.dat is the input vign_params.dat: writing would destroy it\n"},
        {"a raw file that is not there", {"report", "--from", "nosuch.dng"}, designed,
         "vignexport: --from: cannot read nosuch.dng: No such file or directory\n"},
    };
    // Each case gets a folder of its own, so a file left by one cannot decide the result of the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The single blank is a marker, not file content: it becomes a file of zero bytes, which
        // is what the empty-file case needs.
        write_file(dir / "vign_params.dat", c.params == " " ? "" : c.params);
        // Written for every case although one alone names it with --measurements. The others do
        // not mention it on their command line, and their expected messages show that it plays no
        // part.
        write_file(dir / "m.txt", "0,1,1,1,1,1,1\n");
        RunResult run = vignexport(c.args, dir.path);
        EXPECT_EQ(run.status, 1);
        // A refusal must not leave half a report or document on standard output, where a pipe
        // would take it for a result.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // The gain map case asks for x.bin. The refusal has to come without creating it, or a
        // later step could pick up an empty or partial file.
        EXPECT_FALSE(fs::exists(dir / "x.bin"));
        // The marker case is left out because its file on disk is empty and does not equal the
        // blank in the table. For the others the input must survive unchanged, above all where -o
        // names it as ./vign_params.dat: the two spellings differ as text but lead to the same
        // file.
        if (c.params.size() > 1) {
            EXPECT_EQ(read_file(dir / "vign_params.dat"), c.params);
        }
    }
}

// A command line that cannot be followed is misuse: status 2, the message
// and a pointer to --help, and nothing written.
TEST(Vignexport, RefusesACommandLineItCannotFollow) {
    // The message is kept without the program's name and without the pointer to --help. Both are
    // the same for all the cases and are added in the comparison below.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A message that begins with ".: " is about a run and names its folder. Several of these
    // command lines give no folder at all and still get that prefix, since the current folder is
    // the run when none is named. The position of an option matters as well: before a folder it
    // describes that run, after the last folder it can only describe the photo, and the two
    // readings have their own refusals here.
    const Case cases[] = {
        {{}, "no FORMAT given: lensfun, dng, hugin or report"},
        {{"xmp"}, "unknown FORMAT \"xmp\": lensfun, dng, hugin or report"},
        {{"report", "--gamma", "2"}, "unknown option --gamma"},
        {{"report", "--gamma=2"}, "unknown option --gamma"},
        {{"report", "-x"}, "unknown option -x"},
        {{"report", ".", "--radius", "2"},
         "--radius after the last run folder applies to no run: give it before the folder"},
        {{"report", "--radius"}, "--radius needs a value"},
        {{"dng", "--text=yes"}, "--text takes no value"},
        {{"report", "--help"}, "--help stands alone: vignexport --help"},
        {{"report", "-o", ""}, "-o: an empty file name"},
        {{"report", "--params="}, "--params: an empty file name"},
        // Every value is read whole: no blanks, no hexadecimal, no infinity,
        // nothing after the number, nothing below the smallest double.
        {{"report", "--radius=-1"}, "--radius: \"-1\" is not a positive number"},
        {{"report", "--radius", "0"}, "--radius: \"0\" is not a positive number"},
        {{"report", "--radius", " 2"}, "--radius: \" 2\" is not a positive number"},
        {{"report", "--radius", "2mm"}, "--radius: \"2mm\" is not a positive number"},
        {{"report", "--crop", "0x1p1"}, "--crop: \"0x1p1\" is not a positive number"},
        {{"report", "--focal", "inf"}, "--focal: \"inf\" is not a positive number"},
        {{"report", "--distance", "1e-320"}, "--distance: \"1e-320\" is not a positive number"},
        {{"report", "--aperture", "1e999"}, "--aperture: \"1e999\" is not a positive number"},
        {{"report", "--channel", "5"}, "--channel: \"5\": 1, 2, 3 or 4"},
        {{"report", "--channel", "2.0"}, "--channel: \"2.0\": 1, 2, 3 or 4"},
        {{"report", "--cfa", "rggb"}, "--cfa: \"rggb\": RGGB, BGGR, GRBG or GBRG"},
        {{"dng", "--size", "600x", "-o", "x.bin"}, "--size: \"600x\": each side must be 2 to 1000000 pixels"},
        {{"dng", "--size", "1000001x2"}, "--size: \"1000001x2\": each side must be 2 to 1000000 pixels"},
        {{"dng", "--size", "+600x400"}, "--size: \"+600x400\" is not WIDTHxHEIGHT in pixels"},
        {{"dng", "--size", "600*400"}, "--size: \"600*400\" is not WIDTHxHEIGHT in pixels"},
        // A frame 10¹⁶ times longer than high: 6000 by nothing.
        {{"report", "--aspect", "1e300"}, "--aspect: \"1e300\": the long side of a frame is at most 10 times its short side"},
        {{"report", "--aspect", "1:11"}, "--aspect: \"1:11\": the long side of a frame is at most 10 times its short side"},
        {{"report", "--aspect", "3:"}, "--aspect: \"\" is not a positive number"},
        {{"lensfun", "--maker", "a\nb"}, "--maker: the name holds a control character or is not UTF-8"},
        {{"lensfun", "--model", "\xc3("}, "--model: the name holds a control character or is not UTF-8"},
        {{"lensfun", "--mount", ""}, "--mount: an empty name"},
        {{"hugin", ".", "."},
         "hugin takes one run, 2 were given; to interpolate between them give the photo's setting: --from PHOTO, or "
         "--focal and --aperture after the last run"},
        {{"report", "--strength", "0"}, "--strength: \"0\": a number above 0 and at most 1"},
        {{"report", "--strength", "1.01"}, "--strength: \"1.01\": a number above 0 and at most 1"},
        {{"hugin", "--frame", "500x300"},
         ".: --frame 500x300 needs the measured area it lies in: --size WxH or --from IMAGE"},
        {{"hugin", "--size", "600x400", "--frame", "600x401"},
         ".: --frame 600x401 does not fit inside the measured area, 600x400"},
        // After the last run only the photo's own settings may come.
        {{"dng", ".", "--maker", "M"}, "--maker after the last run folder applies to no run: give it before the folder"},
        {{"report", ".", ".", "--size", "60x40"},
         "--size after the last run folder applies to no run: give it before the folder"},
        {{"lensfun", ".", "--focal", "30"}, "--focal after the last run folder applies to no run: give it before the folder"},
        {{"hugin", ".", "--focal", "30"},
         "hugin: the photo's f-number is needed to interpolate between the runs: --from PHOTO, or --focal and "
         "--aperture after the last run"},
        {{"hugin", ".", "--focal", "30", "--aperture", "4"},
         ".: to interpolate between the runs each needs its --focal and --aperture, given before it"},
        {{"report", "--text"}, "--text is an option of dng only"},
        {{"lensfun", "--radial"}, "--radial is an option of dng only"},
        // What a format cannot do without, and no raw file gave.
        {{"lensfun", "--maker", "M", "--model", "L", "--focal", "50", "--aperture", "2"},
         ".: lensfun needs --crop, the crop factor of the camera it was made with for this run"},
        {{"dng", "-o", "x.bin"}, ".: dng needs the image size: --size WIDTHxHEIGHT or --from IMAGE"},
        {{"dng", "--size", "60x40", "--channel", "2", "-o", "x.bin"},
         "--channel: the gain maps hold every colour's own curve; --radial takes one channel"},
    };
    // One folder serves all the cases, as a refused command line writes nothing. It holds a good
    // vign_params.dat, so a refusal cannot come from the input: if a bad option were let through,
    // the run would go on and the status would not be 2.
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    for (const Case& c : cases) {
        std::string shown;
        // The brackets make empty and blank arguments visible in a failure: the case with the
        // empty file name shows as [report] [-o] [], and the radius with a leading blank as [ 2].
        for (const std::string& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        RunResult run = vignexport(c.args, dir.path);
        // Status 2 sets misuse apart from input that was read and refused, which gives 1. A script
        // can tell the two apart without parsing the message.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vignexport: " + c.message + "\nTry 'vignexport --help'.\n");
    }
    // Checked once after the loop, since the folder is shared: had any of the cases that pass -o
    // x.bin created the file, it would still be there.
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

// The aspect ratio is the long side over the short whichever way it is
// given: the two runs are one lens of lensfun's, not two of one aspect.
TEST(Vignexport, ReadsAnAspectRatioEitherWayRound) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    // The first element spells out std::pair so that the type of the list can be deduced; the bare
    // braces after it are then converted to that type. The pairs cover a ratio written with a
    // colon, one with larger terms, and a plain decimal against its inverse, 1/1.5 =
    // 0.6666666666666666.
    for (const auto& [wide, high] : {std::pair{"3:2", "2:3"}, {"65:24", "24:65"}, {"1.5", "0.6666666666666666"}}) {
        SCOPED_TRACE(wide);
        // The aperture changes from 4 to 5.6 between the two runs because two entries with the
        // same focal length, aperture and distance would be refused as duplicates. Maker, model,
        // crop and focal length are given once, ahead of the first folder, and carry over to the
        // second run, so the spelling of the aspect ratio is the one other difference.
        RunResult run = vignexport({"lensfun", "--maker", "M", "--model", "L", "--crop", "1", "--focal", "45",
                                    "--aperture", "4", "--aspect", wide, ".", "--aperture", "5.6", "--aspect", high,
                                    "."},
                                   dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        // The first and the last match falling on the same position means that there is no second
        // <lens> element, so both runs went into one lens.
        EXPECT_EQ(run.out.find("<lens>"), run.out.rfind("<lens>")) << run.out;
    }
}

// A run file or a raw file that is not a regular file is refused by name
// before it is opened: a FIFO nobody writes would block the run for ever.
TEST(Vignexport, RefusesInputsThatAreNotRegularFiles) {
    // The same ending is expected whichever way the file was named: found in a run folder, given
    // with --params or --measurements, or given with --from, which puts its own name in front.
    const std::string fifo = ": a pipe or FIFO; a regular file is needed\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"report", "run"}, "vignexport: cannot read run/vign_params.dat" + fifo},
        {{"report", "--params", "fifo"}, "vignexport: cannot read fifo" + fifo},
        {{"report", "--params", "run"}, "vignexport: cannot read run: Is a directory\n"},
        {{"report", "--measurements", "fifo"}, "vignexport: cannot read fifo" + fifo},
        {{"report", "--from", "fifo"}, "vignexport: --from: cannot read fifo" + fifo},
    };
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    // This folder does two jobs. As a run folder it holds a FIFO under the name the program looks
    // for, and given to --params it is itself a directory where a file is needed.
    fs::create_directory(dir / "run");
    // ASSERT rather than EXPECT: without the FIFOs the cases would get another error, and their
    // failures would say nothing about the check under test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "run" / "vign_params.dat").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        test_support::RunOptions options;
        // Opening a FIFO for reading blocks until some process opens it for writing, and none does
        // here. The limit turns such a hang into a failed case instead of a test run that never
        // ends.
        options.timeout_seconds = 10;
        RunResult run = vignexport(c.args, dir.path, options);
        // Looked at together with the status, so that a run which was stopped from outside is not
        // mistaken for one that refused its input and ended by itself.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// Output that does not arrive is a failure, wherever it goes and whatever
// the format: status 1 and the reason, never status 0.
TEST(Vignexport, LostOutputIsNeverSuccess) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    // /dev/full accepts being opened and fails every write with ENOSPC, which gives this text.
    // With buffered output the error may not show until the buffer is flushed at the end, so the
    // program has to check that step as well as the single writes.
    const std::string full = "vignexport: cannot write standard output: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"hugin"}, full},
        {{"report"}, full},
        {{"dng", "--size", "60x40", "--text"}, full},
        {{"lensfun", "--maker", "M", "--model", "L", "--crop", "1", "--focal", "50", "--aperture", "2"}, full},
        {{"--help"}, full},
        {{"--version"}, full},
        {{"hugin", "-o", "nosuch/fulla.txt"}, "vignexport: cannot write nosuch/fulla.txt: No such file or directory\n"},
    };
    // The first six cases give no -o, so their text goes to standard output and meets the full
    // device; --help and --version are held to the same rule as the formats. The last one writes
    // to a file in a folder that does not exist, so its reason is about that file and not about
    // standard output.
    for (const auto& c : cases) {
        // With a single argument, such as --help, the first and the last are the same, so it is
        // shown once.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        test_support::RunOptions options;
        options.stdout_path = "/dev/full";
        RunResult run = vignexport(c.args, dir.path, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        // Standard output is not checked here, because it was sent to the device; standard error
        // is where the loss must be reported.
        EXPECT_EQ(run.err, c.err);
    }
}

// The four pairs of figures on a channel's line belong to r = 0.5, 0.7, 0.9 and 1 of the corner.
// At 0.7, for example, channel 4 has ln V = −0.5 · 0.49 − 0.1 · 0.2401 = −0.269, that is 0.39 EV
// and 23.6 %.
TEST(Vignexport, ReportsTheFallOffInStopsAndPercent) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    RunResult run = vignexport({"report"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // By hand, channel 4: ln V(0.5) = −0.5/4 − 0.1/16 = −0.13125, that is
    // 0.19 EV and 1 − e^−0.13125 = 12.3 %; at the corner −0.6: 0.87 EV, 45.1 %.
    EXPECT_NE(run.out.find("\nchannel 4 (mean)      0.19 EV  12.3%    0.39 EV  23.6%    0.68 EV  37.5%    0.87 EV  45.1%\n"),
              std::string::npos)
        << run.out;
    // Red falls by 0.95 of green's r² term, blue by 1.05: ±0.025 nepers at
    // the corner, 0.036 EV.
    EXPECT_NE(run.out.find("\ncolour shift at the corner: red/green +0.036 EV, blue/green -0.036 EV\n"), std::string::npos);
    // The digits after 0.00 are left open: the test asks that the fitted form stay within a
    // hundredth of a stop and does not fix the last digits of the fit.
    EXPECT_NE(run.out.find("\n  lensfun pa, the luminance                0.00"), std::string::npos) << run.out;

    // The same curve measured out to r = 2: the corner is where --radius says.
    std::vector<std::vector<double>> halved = {{8, 0, -0.125, 0, -0.00625}, {8, 0, -0.125, 0, -0.00625},
                                               {8, 0, -0.125, 0, -0.00625}, {8, 0, -0.125, 0, -0.00625}};
    // The r² term is divided by 2² and the r⁴ term by 2⁴: −0.5/4 = −0.125 and −0.1/16 = −0.00625.
    // At r = 2 the curve is again −0.5 − 0.1 = −0.6, so the line must match the one above to the
    // digit. If --radius were ignored, the corner would show the 0.19 EV of r = 1.
    write_file(dir / "vign_params.dat", params_text(halved));
    run = vignexport({"report", "--radius", "2"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nchannel 4 (mean)      0.19 EV  12.3%    0.39 EV  23.6%    0.68 EV  37.5%    0.87 EV  45.1%\n"),
              std::string::npos)
        << run.out;
}

// One curve for every colour: by hand, with ln V = −0.4 r² (red), −0.5 r²
// (green), −0.6 r² (blue), Rec. 709's luminance at the corner is
// 0.2126 e^−0.4 + 0.7152 e^−0.5 + 0.0722 e^−0.6 = 0.61593, −0.699 EV.  Red
// falls −0.4/ln 2 = −0.577 EV, so it is left +0.122 EV brighter than the
// luminance; green −0.721 EV is left −0.022, blue −0.866 is left −0.166.
// At strength 0.5 the forms correct 0.350 EV: red is left −0.227, green
// −0.372, blue −0.516.  With --channel 3 the corner is corrected by
// 0.866 EV: red is left +0.289, green +0.144.
TEST(Vignexport, OneCurveIsTheLuminanceAndReportsWhatItLeavesOfEachColour) {
    ScratchDir dir;
    // The coefficients run from the constant upwards: 8, nothing in r, then the r² term. The
    // constant cancels, as fall-off is counted from the centre. Channel 4 is given green's curve,
    // 0.72 EV at the corner, so a report that used the mean in place of the luminance would not
    // show the 0.70 EV expected below.
    write_file(dir / "vign_params.dat", params_text({{8, 0, -0.4}, {8, 0, -0.5}, {8, 0, -0.6}, {8, 0, -0.5}}));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"report"},
         {"\nluminance             0.18 EV  11.4%    0.34 EV  21.2%    0.57 EV  32.5%    0.70 EV  38.4%\n",
          "\none curve for lensfun, hugin and dng --radial: the luminance of red, green and blue, weights 0.2126, "
          "0.7152, 0.0722 (Rec. 709's, as no camera colour matrix was given)\n"
          "left at the corner after it: red +0.122 EV, green -0.022 EV, blue -0.166 EV; for colour-correct results "
          "use the gain maps of vignexport dng, one per colour\n"}},
        {{"report", "--strength", "0.5"},
         {"\nstrength 0.5: the forms correct 0.5 of the fall-off in stops (gain^0.5)\n"
          "left at the corner after it: red -0.227 EV, green -0.372 EV, blue -0.516 EV;"}},
        {{"report", "--channel", "3"},
         {"\none curve for lensfun, hugin and dng --radial: channel 3 (blue), as --channel asks\n"
          "left at the corner after it: red +0.289 EV, green +0.144 EV, blue +0.000 EV;",
          "\n  lensfun pa, channel 3 (blue)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult run = vignexport(c.args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        // Each text is looked for on its own, so their order in the report is not tested. Most
        // begin with a line end, which ties them to the start of a line.
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The frame converters show, 0.9232 of the measured one's diagonal:
    // the fall-off at its corner is green's at r = 0.9232, 0.615 EV.
    RunResult run = vignexport({"report", "--size", "600x400", "--frame", "560x360"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nr = 1 at the corner of the frame converters show, the --frame 560x360 in the measured "
                           "600x400: r = 0.9232 of the measured area\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nchannel 2 (green) "), std::string::npos);
    // The text runs across a line end on purpose: standing directly before the blue line, 0.61 EV
    // and 34.7 % must be the last pair of green's line, the corner of the shown frame. By hand,
    // 0.5 · 0.9232² = 0.426 nepers, and 1 − e^−0.426 = 34.7 %.
    EXPECT_NE(run.out.find("0.61 EV  34.7%\nchannel 3 (blue)"), std::string::npos) << run.out;
}

// A run of its own setting is taken as it is for a photo near it, its fit
// judged as ever; far from it, the photo is refused.  From f/2.8 to f/8,
// 4/2.8 − 4/8 = 0.93; to f/16, 1.18.
TEST(Vignexport, OneRunIsCheckedAgainstThePhotosSetting) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    // The same two options appear twice with different meanings: ahead of the folder they are the
    // setting the run was measured at, after it the setting of the photo. Focal length and
    // distance agree, so the aperture alone makes up the distance between the two.
    RunResult run =
        vignexport({"report", "--focal", "50", "--aperture", "2.8", ".", "--focal", "50", "--aperture", "8"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // This section judges the fit of a single run. Finding it shows that giving a photo's setting
    // did not turn the report into one about interpolation.
    EXPECT_NE(run.out.find("\nnormal equations of the fit"), std::string::npos) << run.out;
    run = vignexport({"hugin", "--focal", "50", "--aperture", "2.8", ".", "--focal", "50", "--aperture", "16"}, dir.path);
    // Status 1 and not 2: the command line is well formed, and it is the measured runs that do not
    // reach the photo. At 1.18 the limit of 1 is passed, whereas the 0.93 of the call above stays
    // under it.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vignexport: the photo's setting, 50 mm f/16, 1000 m, lies farther than 1 from every run, where the "
              "lens database corrects nothing: nearest . (50 mm f/2.8, 1000 m) at 1.18; measure a run nearer to it\n");
}

// The export formats refuse a channel of zeros when they need it, but the report still has the
// mean to show and so succeeds. It names the channels that are absent and leaves out what depends
// on them.
TEST(Vignexport, ReportShowsChannelsThatWereNotFitted) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", std::string(good_header) + "  0.0000000E+00  0.0000000E+00\n" +
                                            "  0.0000000E+00  0.0000000E+00\n  0.0000000E+00  0.0000000E+00\n" +
                                            "  7.0000000E+00 -1.0000000E-01\n");
    RunResult run = vignexport({"report"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nchannel 2 (green)    not fitted (its line is all zeros)\n"), std::string::npos) << run.out;
    // A gain map needs a curve for each colour, so the report says why there is none instead of
    // giving figures for it.
    EXPECT_NE(run.out.find("\n  dng GainMap: channels 1 to 3 were not fitted\n"), std::string::npos);
    // The colour shift compares red and blue with green. With all three lines zero it would come
    // out as +0.000 EV, which would read as a perfect match, so the line must be absent.
    EXPECT_EQ(run.out.find("colour shift"), std::string::npos);
}

// Warnings leave the status at 0, since the result is still written and the user decides. Standard
// error is compared whole in each part, so a warning too many fails just as a missing one does.
TEST(Vignexport, WarnsOfARisingCurveAStrayFormAndLostDigits) {
    ScratchDir dir;
    // Red rises by 0.3 nepers to the corner, 0.433 EV: not a fall-off.  Blue,
    // −0.64 r² + 0.5 r⁴, falls to −0.2048 at r = 0.8 and turns up to −0.14
    // at the corner: 0.0648 nepers, 0.093 EV.
    write_file(dir / "vign_params.dat",
               params_text({{8, 0, 0.3, 0, 0}, {8, 0, -0.3, 0, 0}, {8, 0, -0.64, 0, 0.5}, {8, 0, -0.3, 0, 0}}));
    RunResult run = vignexport({"report"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vignexport: warning: vign_params.dat: channel 1 (red) turns upwards towards the edge, 0.433 EV from "
              "r = 0.00 to r = 1.00: the fit is not a fall-off\n"
              "vignexport: warning: vign_params.dat: channel 3 (blue) turns upwards towards the edge, 0.093 EV from "
              "r = 0.80 to r = 1.00: the fit is not a fall-off\n");

    // ln V = −0.2 r² − 1.2 r⁸: 2 EV, nearly all of it in the outer fifth,
    // more than three pa terms follow; the five of FixVignetteRadial and the
    // gain maps do.
    std::vector<double> edge = {8, 0, -0.2, 0, 0, 0, 0, 0, -1.2};
    // The ninth coefficient belongs to r⁸, as the list starts at r⁰. With the same curve in all
    // the channels, the luminance equals each of them, because its weights add up to 1.
    write_file(dir / "vign_params.dat", params_text({edge, edge, edge, edge}));
    run = vignexport({"report"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vignexport: warning: vign_params.dat: the lensfun pa curve strays 0.035 EV from the luminance at "
              "r = 0.96, more than 0.03 EV\n"
              "vignexport: warning: vign_params.dat: the hugin fulla curve strays 0.035 EV from the luminance at "
              "r = 0.96, more than 0.03 EV\n");
    // Asked for one format, the program warns about the form it writes and no other, so the
    // lensfun line is gone. The curve is now named after channel 4, yet the figure stays 0.035 EV,
    // since that channel and the luminance are the same here.
    run = vignexport({"hugin", "--channel", "4", "-o", "fulla.txt"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vignexport: warning: vign_params.dat: the hugin fulla curve strays 0.035 EV from channel 4 (mean) at "
              "r = 0.96, more than 0.03 EV\n");

    // Twenty coefficients: the normal equations of the power basis are
    // beyond what extended precision resolves.
    std::vector<double> twenty(20, 0.0);
    twenty[0] = 7.67;
    twenty[2] = -0.5;
    twenty[4] = -0.1;
    twenty[19] = 1e-9;
    write_file(dir / "vign_params.dat", params_text({twenty, twenty, twenty, twenty}));
    // Three records at r = 0, 0.5 and 1. Their measured values have no influence on the condition
    // number, which depends on the radii and on Npoly.
    write_file(dir / "m.txt", "0 1 1 1 1 1 1\n0.5 1 1 1 1 1 1\n1.0 1 1 1 1 1 1\n");
    // Without --measurements the radii of the fit are not known, so the condition number is worked
    // out over an even grid of 101 radii, and the warning says so.
    run = vignexport({"report"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vignexport: warning: vign_params.dat: Npoly 20: the normal equations have condition number 2.2e+28 "
              "over 101 evenly spaced r from 0 to the corner: solved in extended precision, none of the 8 digits "
              "written is sound\n");
    // Three radii cannot fix twenty coefficients at all.
    run = vignexport({"report", "--measurements", "m.txt"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vignexport: warning: vign_params.dat: Npoly 20: the normal equations have condition number inf over "
              "the 3 measured radii of m.txt: solved in extended precision, none of the 8 digits written is sound\n");
}

TEST(Vignexport, ReportsTheResidualsOfTheMeasurements) {
    ScratchDir dir;
    // The second argument points at the three offsets of the header, zero here so that they add
    // nothing to the residuals. The vector that holds them is a temporary: it lives until the end
    // of this whole statement, long enough for params_text to read it, and the pointer must not be
    // kept beyond that.
    write_file(dir / "vign_params.dat", params_text({{0, 0, -0.5}, {0, 0, -0.5}, {0, 0, -0.5}, {0, 0, -0.5}},
                                                    std::vector<double>{0, 0, 0}.data()));
    // Channel 4 is ln of the mean aval: e^0 at the centre, e^−0.5 · 2 at the
    // corner, a residual of ln 2, one stop; shadecurve's exponent forms.
    write_file(dir / "m.txt", "0 1 1 1 1 1 1\n1.0 1.2130613D0 1.2130613-0 1.2130613E0 0.60653066 0.60653066 0.60653066\n");
    RunResult run = vignexport({"report", "--measurements", "m.txt"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // Red follows the bvals: ln 0.60653066 = −0.5, which is the fitted curve at r = 1, so nothing
    // is left over.
    EXPECT_NE(run.out.find("\n  channel 1 (red)    RMS 0.0000 EV, largest +0.0000 EV at r = 1 (2 finite points)\n"),
              std::string::npos)
        << run.out;
    // The residuals are 0 at the centre and 1 EV at the corner, so the RMS is √((0² + 1²)/2) =
    // 0.7071.
    EXPECT_NE(run.out.find("\n  channel 4 (mean)   RMS 0.7071 EV, largest +1.0000 EV at r = 1 (2 finite points)\n"),
              std::string::npos)
        << run.out;
}

// shadecurve fits at most 9,999 records (it stops at the 10,000th): a file
// of more is not the one it fitted.
TEST(Vignexport, TakesAsManyRecordsAsShadecurveFits) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    std::string records;
    // Dividing by 9998 makes the 9,999 radii run from 0 to exactly 1, both ends included.
    for (int i = 0; i < 9999; ++i) records += std::to_string(i / 9998.0) + " 1 1 1 1 1 1\n";
    write_file(dir / "m.txt", records);
    RunResult run = vignexport({"report", "--measurements", "m.txt"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nresiduals of the fit over m.txt (9999 records):\n"), std::string::npos) << run.out;
    // The added line is a good record in itself, so the count alone can be the reason for the
    // refusal.
    write_file(dir / "m.txt", records + "1 1 1 1 1 1 1\n");
    run = vignexport({"report", "--measurements", "m.txt"}, dir.path);
    EXPECT_EQ(run.status, 1);
    // The report has to hold back its text until the measurements have been read, or the part
    // before the residuals would already be on standard output.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vignexport: m.txt: more than 9999 records, more than shadecurve fits\n");
}

TEST(Vignexport, MergesRunsIntoOneLensfunDocument) {
    ScratchDir dir;
    for (const char* run : {"wide", "stopped"}) fs::create_directory(dir / run);
    // A steeper curve than the one in the other folder, so the coefficients in the document show
    // which run an entry came from.
    write_file(dir / "wide" / "vign_params.dat", params_text(designed_curves(-0.8, -0.25)));
    write_file(dir / "stopped" / "vign_params.dat", designed);
    // Given in the wrong order: the document is sorted by aperture.
    RunResult run = vignexport({"lensfun", "--channel", "4", "--maker", "Testmaker", "--model", "Flat & Co 50mm",
                                "--crop", "1.5", "--focal", "50", "--aperture", "4", "stopped", "--aperture", "2.8", "--aspect", "4:3",
                                "wide", "--aspect", "3:2", "--distance", "10", "--params", "wide/vign_params.dat"},
                               dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole document is compared, which also fixes the escaped &, the default mount and the
    // default distance of 1000 m. The pa form is 1 + k1 r² + k2 r⁴ + k3 r⁶. For "wide" it gives 1
    // − 0.80829 + 0.11492 + 0.04349 = 0.3501 at the corner, against e^−1.05 = 0.3499 for the curve
    // itself.
    EXPECT_EQ(run.out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Vignetting of the pa model, fitted by vignexport to shadecurve's curves. -->\n"
              "<lensdatabase version=\"1\">\n"
              "\n"
              "    <lens>\n"
              "        <maker>Testmaker</maker>\n"
              "        <model>Flat &amp; Co 50mm</model>\n"
              "        <mount>Generic</mount>\n"
              "        <focal value=\"50\"/>\n"
              "        <cropfactor>1.5</cropfactor>\n"
              "        <aspect-ratio>1.33333</aspect-ratio>\n"
              "        <!-- pa curve of channel 4 (mean) -->\n"
              "        <calibration>\n"
              "            <vignetting model=\"pa\" focal=\"50\" aperture=\"2.8\" distance=\"1000\" k1=\"-0.808294351\" "
              "k2=\"0.114923228\" k3=\"0.0434892114\"/>\n"
              "        </calibration>\n"
              "    </lens>\n"
              "\n"
              "    <lens>\n"
              "        <maker>Testmaker</maker>\n"
              "        <model>Flat &amp; Co 50mm</model>\n"
              "        <mount>Generic</mount>\n"
              "        <focal value=\"50\"/>\n"
              "        <cropfactor>1.5</cropfactor>\n"
              "        <aspect-ratio>1.5</aspect-ratio>\n"
              "        <!-- pa curve of channel 4 (mean) -->\n"
              "        <calibration>\n"
              "            <vignetting model=\"pa\" focal=\"50\" aperture=\"2.8\" distance=\"10\" k1=\"-0.808294351\" "
              "k2=\"0.114923228\" k3=\"0.0434892114\"/>\n"
              "            <vignetting model=\"pa\" focal=\"50\" aperture=\"4\" distance=\"1000\" k1=\"-0.501215297\" "
              "k2=\"0.0317956047\" k3=\"0.0182694149\"/>\n"
              "        </calibration>\n"
              "    </lens>\n"
              "\n"
              "</lensdatabase>\n");

    // The same entry twice is refused, and nothing is written.
    run = vignexport({"lensfun", "--maker", "M", "--model", "L", "--crop", "1", "--focal", "50", "--aperture", "4",
                      "-o", "lens.xml", "wide", "stopped"},
                     dir.path);
    // The two folders hold different curves for one and the same setting, so neither could be
    // chosen without dropping a measurement in silence.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vignexport: wide and stopped both give M L at focal length 50 mm, f/4, distance 1000 m: one entry "
              "each, please\n");
    // The clash must be found before the output is created, or an empty lens.xml would be left
    // behind.
    EXPECT_FALSE(fs::exists(dir / "lens.xml"));
}

TEST(Vignexport, PrintsHuginsOptions) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", designed);
    RunResult run = vignexport({"hugin", "--channel", "4", "-o", "fulla.txt"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // With -o the options go to the file alone, so nothing may appear on standard output.
    EXPECT_EQ(run.out, "");
    // A reverse search limited to position 0 can match at the start and nowhere else, which makes
    // this a test of the beginning of the file. The text stops after −0.5, so the later digits of
    // the fit are left open.
    EXPECT_EQ(read_file(dir / "fulla.txt").rfind("--linear --dont-rescale --vignetting=1:-0.5", 0), 0u);
}

TEST(Vignexport, HelpAndVersion) {
    // The folder stays empty: help and version must answer without a vign_params.dat.
    ScratchDir dir;
    RunResult help = vignexport({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    // The usage line alone is fixed, so the description of the options can change without touching
    // this test.
    EXPECT_EQ(help.out.rfind("Usage: vignexport FORMAT [OPTION...] [RUN_DIR [OPTION...]]...\n", 0), 0u);
    RunResult version = vignexport({"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    // The version is a macro that expands to a string literal and is joined to its neighbours at
    // compile time. The build has to define it for this test with the value the program itself was
    // built with, or the two will not agree.
    EXPECT_EQ(version.out, "vignexport " LENS_PROFILES_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
