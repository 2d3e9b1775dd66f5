// vignexport, end to end, against failing systems and hostile callers:
// closed descriptors, a file-size limit under -o with an earlier file there,
// full and null devices, FIFOs and closed pipes in place of its output, and
// a kill during the write.  A lost byte never ends with status 0, and the
// earlier -o file is found byte for byte whenever the new one is not whole.
#include "faults/fault_rows.h"

#include "vignexport/fixtures.h"

#include <string>
#include <vector>

namespace {

using namespace faults;
using vignexport_test::designed_curves;
using vignexport_test::params_text;
using VignexportFaults = FaultTest;

// 0.87 EV at the corner: gain maps of some 20 x 14 points, a listing of
// some 13 kB on a 6000 x 4000 frame.  The steep one, 5.8 EV, takes a grid
// of a hundred cells and more, a listing of some 380 kB: more than a pipe
// holds, so that a reader that leaves is met by a write.
const std::string params = params_text(designed_curves(-0.5, -0.1));
const std::string steep = params_text(designed_curves(-3, -1));
const std::string earlier = "an earlier listing, to be found byte for byte\n";
const std::vector<std::string> listing = {"dng", "--text", "--size", "6000x4000"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What a run in a fresh folder holding `params_file` writes on standard output.
std::string output_of(const std::string& params_file, const std::vector<std::string>& args) {
    ScratchDir dir;
    write_file(dir / "vign_params.dat", params_file);
    RunOptions options;
    options.cwd = dir.path;
    const RunResult r = test_support::run(VIGNEXPORT_EXE, args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST_F(VignexportFaults, StartedTheWaysScriptsStartIt) {
    const std::string fulla = output_of(params, {"hugin"});
    const std::string maps = output_of(params, listing);
    ASSERT_GT(maps.size(), 1024u);
    const File run_file{"vign_params.dat", params};
    run_rows({
        {.what = "standard input closed", .program = VIGNEXPORT_EXE, .args = {"hugin"}, .inputs = {run_file},
         .options = closed(0), .out = fulla},
        {.what = "standard output closed", .program = VIGNEXPORT_EXE, .args = {"hugin"}, .inputs = {run_file},
         .options = closed(1), .status = 1,
         .err = "vignexport: cannot write standard output: Bad file descriptor\n"},
        {.what = "standard error closed, a refused run file", .program = VIGNEXPORT_EXE,
         .args = {"report", "nosuch"}, .options = closed(2), .status = 1},
        {.what = "standard error closed, a refused command line", .program = VIGNEXPORT_EXE,
         .args = {"report", "--radius", "x"}, .options = closed(2), .status = 2},
        {.what = "standard output on a full disk", .program = VIGNEXPORT_EXE, .args = {"hugin"},
         .inputs = {run_file}, .status = 1,
         .err = "vignexport: cannot write standard output: No space left on device\n", .stdout_full = true},
        {.what = "standard output into a closed pipe", .program = VIGNEXPORT_EXE, .args = {"report"},
         .inputs = {run_file}, .options = closed_pipe(), .status = 1,
         .err = "vignexport: cannot write standard output: Broken pipe\n"},
    });
}

TEST_F(VignexportFaults, OutputsThatFailOrAreNoRegularFile) {
    const std::string maps = output_of(params, listing);
    const File run_file{"vign_params.dat", params};
    run_rows({
        // Once killed by SIGXFSZ, leaving the first 1,024 bytes of the
        // listing in place of the earlier file.
        {.what = "a file-size limit below the new file, with an earlier one", .program = VIGNEXPORT_EXE,
         .args = with(listing, {"-o", "maps.txt"}), .inputs = {run_file, {"maps.txt", earlier}},
         .options = size_limit(1024), .status = 1, .err = "vignexport: cannot write maps.txt: File too large\n"},
        // Run in run/, writing into out/: no temporary file in either, nor
        // in the folder above them.
        {.what = "a file-size limit, -o in another folder", .program = VIGNEXPORT_EXE,
         .args = with(listing, {"-o", "../out/maps.txt"}),
         .inputs = {{"run/vign_params.dat", params}, {"out/maps.txt", earlier}}, .options = size_limit(1024),
         .status = 1, .err = "vignexport: cannot write ../out/maps.txt: File too large\n", .cwd = "run"},
        {.what = "a new file in another folder", .program = VIGNEXPORT_EXE,
         .args = with(listing, {"-o", "../out/maps.txt"}), .inputs = {{"run/vign_params.dat", params}},
         .outputs = {{"out/maps.txt", maps}}, .cwd = "run"},
        {.what = "a full device made in the folder", .program = VIGNEXPORT_EXE,
         .args = with(listing, {"-o", "full"}), .inputs = {run_file}, .status = 1,
         .err = "vignexport: cannot write full: No space left on device\n", .nodes = {{"full", Device::full}}},
        {.what = "a null device made in the folder", .program = VIGNEXPORT_EXE,
         .args = with(listing, {"-o", "null"}), .inputs = {run_file}, .nodes = {{"null", Device::null}}},
        {.what = "a FIFO with a reader", .program = VIGNEXPORT_EXE, .args = with(listing, {"-o", "fifo"}),
         .inputs = {run_file}, .options = timeout(10), .fifo = Fifo::reads_output, .fifo_name = "fifo",
         .fifo_received = maps},
        {.what = "a FIFO whose reader goes away", .program = VIGNEXPORT_EXE, .args = with(listing, {"-o", "fifo"}),
         .inputs = {{"vign_params.dat", steep}}, .options = timeout(10), .status = 1,
         .err = "vignexport: cannot write fifo: Broken pipe\n", .fifo = Fifo::leaves_output, .fifo_name = "fifo"},
    });
}

TEST_F(VignexportFaults, KilledDuringTheWrite) {
    const std::string maps = output_of(steep, listing);
    kill_during_write({.what = "an earlier listing replaced",
                       .program = VIGNEXPORT_EXE,
                       .args = with(listing, {"-o", "maps.txt"}),
                       .inputs = {{"vign_params.dat", steep}},
                       .output = "maps.txt",
                       .earlier = earlier,
                       .whole = maps});
    kill_during_write({.what = "-o in another folder",
                       .program = VIGNEXPORT_EXE,
                       .args = with(listing, {"-o", "../out/maps.txt"}),
                       .inputs = {{"run/vign_params.dat", steep}},
                       .cwd = "run",
                       .output = "out/maps.txt",
                       .earlier = earlier,
                       .whole = maps});
}

}  // namespace
