// blurmap-page, end to end, against failing systems and hostile callers:
// its page under a file-size limit with an earlier page in place, in
// another folder, on device nodes and FIFOs; its standard output full,
// closed or a closed pipe; closed standard descriptors; a kill while the
// page is written.  An earlier page is found byte for byte after every
// failure, and no partial file is left anywhere but by a SIGKILL.
#include "faults/fault_rows.h"

#include <string>
#include <vector>

namespace {

using namespace faults;
using BlurmapPageFaults = FaultTest;

const char* const lenses = "1\nA50 50 1.8 22\nB85 85 1.4 16\nC135 135 2 22\n";
const std::string earlier = "<!DOCTYPE html>\nan earlier page, to be found byte for byte\n";

// A blurmap run of `lenses` with its files, in `folder` of a row ("" its
// own), and the page that blurmap-page writes of it.
struct ExampleRun {
    std::vector<File> files;
    std::string page;

    std::vector<File> in(const std::string& folder) const {
        std::vector<File> out;
        for (const File& f : files) out.push_back({folder.empty() ? f.name : folder + "/" + f.name, f.content});
        return out;
    }
    // in(folder) and an earlier page at `page_name`.
    std::vector<File> with_earlier(const std::string& folder, const std::string& page_name) const {
        std::vector<File> out = in(folder);
        out.push_back({page_name, earlier});
        return out;
    }
};

const ExampleRun& example() {
    static const ExampleRun run = [] {
        ScratchDir dir;
        write_file(dir / "lenses.txt", lenses);
        RunOptions options;
        options.cwd = dir.path;
        EXPECT_EQ(test_support::run(BLURMAP_EXE, {"0.1"}, options).status, 0);
        EXPECT_EQ(test_support::run(BLURMAP_PAGE_EXE, {"--quiet", "--dof", "0.1"}, options).status, 0);
        ExampleRun made;
        for (const char* name : {"lenses.txt", "Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat", "dist.dat",
                                 "best.dat", "labels.dat"})
            made.files.push_back({name, read_file(dir / name)});
        made.page = read_file(dir / "blurmap.html");
        return made;
    }();
    return run;
}

TEST_F(BlurmapPageFaults, OutputsThatFailOrAreNoRegularFile) {
    const ExampleRun& run = example();
    const std::vector<std::string> dof = {"--dof", "0.1"};
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> all = dof;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    run_rows({
        {.what = "standard input closed", .program = BLURMAP_PAGE_EXE, .args = dof, .inputs = run.in(""),
         .options = closed(0), .out = "blurmap.html\n", .outputs = {{"blurmap.html", run.page}}},
        // The page is written before its name is printed.
        {.what = "standard output closed", .program = BLURMAP_PAGE_EXE, .args = dof, .inputs = run.in(""),
         .options = closed(1), .status = 1,
         .err = "blurmap-page: cannot write standard output: Bad file descriptor\n",
         .outputs = {{"blurmap.html", run.page}}},
        {.what = "standard error closed", .program = BLURMAP_PAGE_EXE, .args = dof, .inputs = run.in(""),
         .options = closed(2), .out = "blurmap.html\n", .outputs = {{"blurmap.html", run.page}}},
        {.what = "standard error closed, a refused command line", .program = BLURMAP_PAGE_EXE,
         .args = {"--dof", "0.1 yd"}, .inputs = run.in(""), .options = closed(2), .status = 2},
        {.what = "a file-size limit below the page, with an earlier page", .program = BLURMAP_PAGE_EXE,
         .args = dof, .inputs = run.with_earlier("", "blurmap.html"), .options = size_limit(1024), .status = 1,
         .err = "blurmap-page: cannot write blurmap.html: File too large\n"},
        // Run in run/, writing into out/: no partial file in run/, in out/
        // or in the folder above them.
        {.what = "a file-size limit, -o in another folder", .program = BLURMAP_PAGE_EXE,
         .args = args({"-o", "../out/page.html"}), .inputs = run.with_earlier("run", "out/page.html"),
         .options = size_limit(1024), .status = 1,
         .err = "blurmap-page: cannot write ../out/page.html: File too large\n", .cwd = "run"},
        {.what = "a file-size limit, the run folder named and the page in it", .program = BLURMAP_PAGE_EXE,
         .args = args({"run"}), .inputs = run.with_earlier("run", "run/blurmap.html"), .options = size_limit(1024),
         .status = 1, .err = "blurmap-page: cannot write run/blurmap.html: File too large\n"},
        {.what = "standard output on a full disk", .program = BLURMAP_PAGE_EXE, .args = dof, .inputs = run.in(""),
         .status = 1, .err = "blurmap-page: cannot write standard output: No space left on device\n",
         .outputs = {{"blurmap.html", run.page}}, .stdout_full = true},
        {.what = "standard output into a closed pipe", .program = BLURMAP_PAGE_EXE, .args = dof,
         .inputs = run.in(""), .options = closed_pipe(), .status = 1,
         .err = "blurmap-page: cannot write standard output: Broken pipe\n", .outputs = {{"blurmap.html", run.page}}},
        {.what = "a full device made in the folder as the page", .program = BLURMAP_PAGE_EXE,
         .args = args({"-o", "full"}), .inputs = run.in(""), .status = 1,
         .err = "blurmap-page: cannot write full: No space left on device\n", .nodes = {{"full", Device::full}}},
        {.what = "a null device made in the folder as the page", .program = BLURMAP_PAGE_EXE,
         .args = args({"-o", "null"}), .inputs = run.in(""), .out = "null\n", .nodes = {{"null", Device::null}}},
        {.what = "a FIFO with a reader as the page", .program = BLURMAP_PAGE_EXE, .args = args({"-o", "fifo"}),
         .inputs = run.in(""), .options = timeout(20), .out = "fifo\n", .fifo = Fifo::reads_output,
         .fifo_name = "fifo", .fifo_received = run.page},
        {.what = "a FIFO whose reader goes away", .program = BLURMAP_PAGE_EXE, .args = args({"-o", "fifo"}),
         .inputs = run.in(""), .options = timeout(20), .status = 1,
         .err = "blurmap-page: cannot write fifo: Broken pipe\n", .fifo = Fifo::leaves_output, .fifo_name = "fifo"},
    });
}

TEST_F(BlurmapPageFaults, KilledDuringTheWrite) {
    const ExampleRun& run = example();
    kill_during_write({.what = "an earlier page replaced",
                       .program = BLURMAP_PAGE_EXE,
                       .args = {"--dof", "0.1"},
                       .inputs = run.in(""),
                       .output = "blurmap.html",
                       .earlier = earlier,
                       .whole = run.page});
    kill_during_write({.what = "-o in another folder",
                       .program = BLURMAP_PAGE_EXE,
                       .args = {"--dof", "0.1", "-o", "../out/page.html"},
                       .inputs = run.in("run"),
                       .cwd = "run",
                       .output = "out/page.html",
                       .earlier = earlier,
                       .whole = run.page});
}

}  // namespace
