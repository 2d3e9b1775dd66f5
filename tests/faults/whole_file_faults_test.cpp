// The shared whole-file writer behind every -o, end to end in a program of
// its own (write_whole) against the faults of the table: an earlier file
// under a file-size limit, a -o in another folder, device nodes, a FIFO,
// closed descriptors and pipes, and a kill during the write.  These rows
// are also the pattern for a program's own -o rows.
#include "faults/fault_rows.h"

#include <string>
#include <vector>

namespace {

using namespace faults;
using WholeFileFaults = FaultTest;

// What write_whole writes for `bytes`.
std::string text_of(std::size_t bytes) {
    std::string text(bytes, '\n');
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k % 64 != 63) text[k] = static_cast<char>('a' + k / 64 % 26);
    }
    return text;
}

TEST_F(WholeFileFaults, OutputsThatFailOrAreNoRegularFile) {
    const std::string earlier = "an earlier file, to be found byte for byte\n";
    const std::string text = text_of(100000);
    run_rows({
        {.what = "a file-size limit below the new file, with an earlier one",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "out.txt", "100000"},
         .inputs = {{"out.txt", earlier}}, .options = size_limit(1024), .status = 1,
         .err = "write_whole: cannot write out.txt: File too large\n"},
        // Run in run/, writing into out/: no temporary file in run/, in
        // out/ or in the folder above them.
        {.what = "a file-size limit, -o in another folder",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "../out/x.txt", "100000"},
         .inputs = {{"out/x.txt", earlier}}, .options = size_limit(1024), .status = 1,
         .err = "write_whole: cannot write ../out/x.txt: File too large\n", .cwd = "run"},
        {.what = "a new file in another folder",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "../out/x.txt", "100000"},
         .out = "wrote ../out/x.txt\n", .outputs = {{"out/x.txt", text}}, .cwd = "run"},
        {.what = "a full device made in the folder",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "full", "100"}, .status = 1,
         .err = "write_whole: cannot write full: No space left on device\n",
         .nodes = {{"full", Device::full}}},
        {.what = "a null device made in the folder",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "null", "100"}, .out = "wrote null\n",
         .nodes = {{"null", Device::null}}},
        {.what = "a FIFO with a reader",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "fifo", "100000"}, .options = timeout(10),
         .out = "wrote fifo\n", .fifo = Fifo::reads_output, .fifo_name = "fifo", .fifo_received = text},
        {.what = "a FIFO whose reader goes away",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "fifo", "1000000"}, .options = timeout(10),
         .status = 1, .err = "write_whole: cannot write fifo: Broken pipe\n",
         .fifo = Fifo::leaves_output, .fifo_name = "fifo"},
        {.what = "standard output on a full disk",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "out.txt", "100"}, .status = 1,
         .err = "write_whole: cannot write standard output: No space left on device\n",
         .outputs = {{"out.txt", text_of(100)}}, .stdout_full = true},
        {.what = "standard output into a closed pipe",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "out.txt", "100"}, .options = closed_pipe(),
         .status = 1, .err = "write_whole: cannot write standard output: Broken pipe\n",
         .outputs = {{"out.txt", text_of(100)}}},
        {.what = "standard output closed",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "out.txt", "100"}, .options = closed(1),
         .status = 1, .err = "write_whole: cannot write standard output: Bad file descriptor\n",
         .outputs = {{"out.txt", text_of(100)}}},
        {.what = "standard error closed, a refused command line",
         .program = WRITE_WHOLE_EXE, .args = {"-o", "out.txt", "x"}, .options = closed(2), .status = 2},
    });
}

TEST_F(WholeFileFaults, KilledDuringTheWrite) {
    kill_during_write({.what = "an earlier file replaced by one of 32 MiB",
                       .program = WRITE_WHOLE_EXE,
                       .args = {"-o", "out.txt", std::to_string(32 << 20)},
                       .output = "out.txt",
                       .earlier = "earlier\n",
                       .whole = text_of(32 << 20)});
    kill_during_write({.what = "-o in another folder",
                       .program = WRITE_WHOLE_EXE,
                       .args = {"-o", "../out/x.txt", std::to_string(32 << 20)},
                       .cwd = "run",
                       .output = "out/x.txt",
                       .earlier = "earlier\n",
                       .whole = text_of(32 << 20)});
}

}  // namespace
