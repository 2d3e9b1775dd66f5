// flatrings, end to end, against failing systems and hostile callers:
// closed descriptors, a file-size limit under -o with an earlier file there,
// full and null devices, FIFOs and closed pipes in place of its output, and
// a kill during the write.  A lost byte never ends with status 0, and the
// earlier -o file is found byte for byte whenever the new one is not whole.
#include "faults/fault_rows.h"

#include "flatrings/flat_fields.h"

#include <string>
#include <vector>

namespace {

using namespace faults;
using FlatringsFaults = FaultTest;

const std::string earlier = "an earlier set of rings, to be found byte for byte\n";

// The example flat field: some 90 records, 6 kB.
File example() { return {"flat.dng", read_file(fs::path(EXAMPLES_DIR) / "flatfield.dng")}; }

// A larger flat field cut into 2000 rings: some 90 kB of records, more
// than a pipe holds (64 kB), so that a reader that leaves is met by a
// write.
File large() {
    ScratchDir dir;
    dng_writer::DngImage image;
    image.width = 1500;
    image.height = 1000;
    flat_fields::write_flat_dng(dir / "large.dng", image, 2400);
    return {"flat.dng", read_file(dir / "large.dng")};
}
const std::vector<std::string> many_rings = {"--quiet", "--rings", "2000"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What a run in a fresh folder holding `flat` writes on standard output.
std::string records_of(const File& flat, const std::vector<std::string>& args) {
    ScratchDir dir;
    write_file(dir / flat.name, flat.content);
    RunOptions options;
    options.cwd = dir.path;
    const RunResult r = test_support::run(FLATRINGS_EXE, with(args, {flat.name}), options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST_F(FlatringsFaults, StartedTheWaysScriptsStartIt) {
    const File flat = example();
    const std::string records = records_of(flat, {"--quiet"});
    ASSERT_GT(records.size(), 1024u);
    run_rows({
        {.what = "standard input closed", .program = FLATRINGS_EXE, .args = {"--quiet", "flat.dng"}, .inputs = {flat},
         .options = closed(0), .out = records},
        {.what = "standard output closed", .program = FLATRINGS_EXE, .args = {"--quiet", "flat.dng"},
         .inputs = {flat}, .options = closed(1), .status = 1,
         .err = "flatrings: cannot write standard output: Bad file descriptor\n"},
        // The summary line is lost with standard error; the records are not.
        {.what = "standard error closed", .program = FLATRINGS_EXE, .args = {"flat.dng"}, .inputs = {flat},
         .options = closed(2), .out = records},
        {.what = "standard error closed, a refused image", .program = FLATRINGS_EXE, .args = {"nosuch.dng"},
         .options = closed(2), .status = 1},
        {.what = "standard error closed, a refused command line", .program = FLATRINGS_EXE,
         .args = {"--rings", "0", "flat.dng"}, .inputs = {flat}, .options = closed(2), .status = 2},
        {.what = "standard output on a full disk", .program = FLATRINGS_EXE, .args = {"--quiet", "flat.dng"},
         .inputs = {flat}, .status = 1, .err = "flatrings: cannot write standard output: No space left on device\n",
         .stdout_full = true},
        {.what = "standard output into a closed pipe", .program = FLATRINGS_EXE, .args = {"--quiet", "flat.dng"},
         .inputs = {flat}, .options = closed_pipe(), .status = 1,
         .err = "flatrings: cannot write standard output: Broken pipe\n"},
        // Ten records stay in the stream's buffer until the end: only the
        // last check of standard output meets the failure.
        {.what = "standard output on a full disk, ten records", .program = FLATRINGS_EXE,
         .args = {"--quiet", "--rings", "10", "flat.dng"}, .inputs = {flat}, .status = 1,
         .err = "flatrings: cannot write standard output: No space left on device\n", .stdout_full = true},
        {.what = "standard output into a closed pipe, ten records", .program = FLATRINGS_EXE,
         .args = {"--quiet", "--rings", "10", "flat.dng"}, .inputs = {flat}, .options = closed_pipe(), .status = 1,
         .err = "flatrings: cannot write standard output: Broken pipe\n"},
    });
}

TEST_F(FlatringsFaults, OutputsThatFailOrAreNoRegularFile) {
    const File flat = example(), big = large();
    const std::string records = records_of(flat, {"--quiet"});
    const std::string many = records_of(big, many_rings);
    ASSERT_GT(many.size(), 65536u);
    run_rows({
        // Once killed by SIGXFSZ, leaving the first 1,024 bytes of the
        // records in place of the earlier file.
        {.what = "a file-size limit below the new file, with an earlier one", .program = FLATRINGS_EXE,
         .args = {"--quiet", "-o", "rings.txt", "flat.dng"}, .inputs = {flat, {"rings.txt", earlier}},
         .options = size_limit(1024), .status = 1, .err = "flatrings: cannot write rings.txt: File too large\n"},
        // Run in run/, writing into out/: no temporary file in either, nor
        // in the folder above them.
        {.what = "a file-size limit, -o in another folder", .program = FLATRINGS_EXE,
         .args = {"--quiet", "-o", "../out/rings.txt", "flat.dng"},
         .inputs = {{"run/flat.dng", flat.content}, {"out/rings.txt", earlier}}, .options = size_limit(1024),
         .status = 1, .err = "flatrings: cannot write ../out/rings.txt: File too large\n", .cwd = "run"},
        {.what = "a new file in another folder", .program = FLATRINGS_EXE,
         .args = {"--quiet", "-o", "../out/rings.txt", "flat.dng"}, .inputs = {{"run/flat.dng", flat.content}},
         .outputs = {{"out/rings.txt", records}}, .cwd = "run"},
        {.what = "a full device made in the folder", .program = FLATRINGS_EXE,
         .args = {"--quiet", "-o", "full", "flat.dng"}, .inputs = {flat}, .status = 1,
         .err = "flatrings: cannot write full: No space left on device\n", .nodes = {{"full", Device::full}}},
        {.what = "a null device made in the folder", .program = FLATRINGS_EXE,
         .args = {"--quiet", "-o", "null", "flat.dng"}, .inputs = {flat}, .nodes = {{"null", Device::null}}},
        {.what = "a FIFO with a reader", .program = FLATRINGS_EXE, .args = {"--quiet", "-o", "fifo", "flat.dng"},
         .inputs = {flat}, .options = timeout(10), .fifo = Fifo::reads_output, .fifo_name = "fifo",
         .fifo_received = records},
        {.what = "a FIFO whose reader goes away", .program = FLATRINGS_EXE,
         .args = with(many_rings, {"-o", "fifo", "flat.dng"}), .inputs = {big}, .options = timeout(10), .status = 1,
         .err = "flatrings: cannot write fifo: Broken pipe\n", .fifo = Fifo::leaves_output, .fifo_name = "fifo"},
    });
}

TEST_F(FlatringsFaults, KilledDuringTheWrite) {
    const File big = large();
    const std::string many = records_of(big, many_rings);
    kill_during_write({.what = "earlier rings replaced",
                       .program = FLATRINGS_EXE,
                       .args = with(many_rings, {"-o", "rings.txt", "flat.dng"}),
                       .inputs = {big},
                       .output = "rings.txt",
                       .earlier = earlier,
                       .whole = many});
    kill_during_write({.what = "-o in another folder",
                       .program = FLATRINGS_EXE,
                       .args = with(many_rings, {"-o", "../out/rings.txt", "flat.dng"}),
                       .inputs = {{"run/flat.dng", big.content}},
                       .cwd = "run",
                       .output = "out/rings.txt",
                       .earlier = earlier,
                       .whole = many});
}

}  // namespace
