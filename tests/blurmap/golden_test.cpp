// `blurmap 0.1` on the bundled examples/lenses.txt, the run the README
// quotes: every file, both streams and the exit status against the texts
// kept in golden/, byte for byte. The program and the straightforward
// build are held to them alike, so a fault that the two share (an axis, a
// formula, a format, the summary line) shows here.
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;

const char* const output_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                    "dist.dat",     "best.dat", "labels.dat"};

// Where two texts part, for a short failure message.
std::string first_difference(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return "from byte " + std::to_string(at) + ": \"" + got.substr(at, 40) + "\" against \"" +
           want.substr(at, 40) + "\"";
}

void expect_golden_run(const char* program) {
    const fs::path golden = GOLDEN_DIR;
    test_support::ScratchDir dir;
    fs::copy_file(EXAMPLE_LENSES, dir / "lenses.txt");
    test_support::RunOptions options;
    options.cwd = dir.path;
    test_support::RunResult r = test_support::run(program, {"0.1"}, options);
    EXPECT_EQ(std::to_string(r.status) + "\n", read_file(golden / "status"));
    EXPECT_EQ(r.out, read_file(golden / "stdout"));
    EXPECT_EQ(r.err, read_file(golden / "stderr"));
    for (const char* name : output_files) {
        std::string got = read_file(dir / name), want = read_file(golden / name);
        if (got != want) ADD_FAILURE() << name << " " << first_difference(got, want);
    }
}

TEST(Golden, ExampleRunOfTheProgram) {
    expect_golden_run(BLURMAP_EXE);
}

TEST(Golden, ExampleRunOfTheStraightforwardBuild) {
    expect_golden_run(BLURMAP_REFERENCE_EXE);
}

}  // namespace
