// The machinery of the fault tests: a program run end to end against a
// failing system or a hostile caller, one row of a table at a time, each in
// a scratch folder of its own.
//
// Adding a program's rows:
//   1. Write tests/faults/<program>_faults_test.cpp (blurmap-page's is
//      blurmap_page_faults_test.cpp).  Start it with
//          using FlatringsFaults = faults::FaultTest;
//      and write TEST_F(FlatringsFaults, ...) tests.  The fixture checks
//      after every test that /dev/full and /dev/null, which rows link to
//      and redirect to, kept their type and mode.
//   2. Describe each case as a faults::Row: the program (FLATRINGS_EXE,
//      VIGNEXPORT_EXE, ... are defined for every file), its arguments, the
//      files it finds, how it is started (the helpers below: closed(1),
//      size_limit(100), closed_pipe(), stdout_full, device nodes, a FIFO),
//      and what it must leave: status, both streams, every file.  Hand the
//      table to run_rows(); each row then also checks that nothing else
//      was created anywhere in its folder (temporary files included, also
//      in the folder above the run's own when `cwd` names a subfolder).
//   3. For "killed during the write" hand a faults::KilledWrite to
//      kill_during_write(): the named file must be the earlier one or the
//      new one whole, whenever the kill comes.
//   4. Add the line add_fault_tests(<program>) to tests/faults/CMakeLists.txt.
#pragma once

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace faults {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

// The fixture of every fault test: records the /dev entries that rows
// link to or redirect to, and fails the test when one of them has changed
// its type, device numbers or mode by its end (a clean-up that followed a
// link into /dev, a program that renamed over a device).
class FaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    struct Entry {
        const char* path;
        struct stat before;
        bool present;
    };
    Entry entries_[2] = {{"/dev/full", {}, false}, {"/dev/null", {}, false}};
};

// A file of a row, named relative to the row's folder ("out/rings.txt"
// makes the folder out/ first).
struct File {
    std::string name;
    std::string content;
};

// How the test stands at the far end of a row's FIFO.
enum class Fifo {
    none,
    feeds_input,    // writes fifo_input into it
    reads_output,   // reads whatever comes through it
    leaves_output,  // opens it for reading and closes it at once
    never_opened,   // nobody opens it for reading
};

// Character devices made with mknod in the row's folder: /dev/full's
// numbers (every write fails with "No space left on device") and
// /dev/null's (every write succeeds and goes nowhere).
enum class Device { full, null };

struct Node {
    std::string name;
    Device device;
};

struct Row {
    const char* what = "";
    std::string program{};
    std::vector<std::string> args{};
    std::vector<File> inputs{};    // written before the run, unchanged after it
    RunOptions options{};          // options.cwd is set from `cwd`
    int status = 0;                // -1: killed by SIGKILL at options' timeout
    std::string out{}, err{};      // both streams, whole
    std::vector<File> outputs{};   // files as the run must leave them
    std::string cwd{};             // the folder the program runs in, relative ("" the row's own)
    bool stdout_full = false;      // standard output /dev/full, through the shell's redirection
    std::vector<Node> nodes{};     // made before the run, the same devices after it
    Fifo fifo = Fifo::none;
    std::string fifo_name{};       // relative to the row's folder
    std::string fifo_input{};      // Fifo::feeds_input
    std::string fifo_received{};   // Fifo::reads_output: all that must come through
    bool bounded_memory = false;   // peak resident memory below 16 MiB
};

// Run options with descriptor `fd` (0, 1 or 2) closed at the start.
RunOptions closed(int fd);

// Run options with the file-size limit RLIMIT_FSIZE at `bytes`.
RunOptions size_limit(long long bytes);

// Run options with standard output a pipe whose reading end is closed.
RunOptions closed_pipe();

// Run options with a timeout of `seconds` (a FIFO row must never hang).
RunOptions timeout(int seconds);

// Runs every row in a scratch folder of its own and checks all that it
// states, each row under its `what`.  A row with device nodes is skipped,
// with a message, where mknod is not permitted.
void run_rows(const std::vector<Row>& rows);

// Runs one row (run_rows does this for each).
void run_row(const Row& row);

// A run of a program that writes `output` (relative to its folder): killed
// with SIGKILL as it begins to write it, as it first writes to it, and
// shortly after, each in a fresh folder.
struct KilledWrite {
    const char* what = "";
    std::string program{};
    std::vector<std::string> args{};
    std::vector<File> inputs{};    // written before the run, unchanged after it
    std::string cwd{};             // as in Row
    std::string output{};          // the file written, relative to the folder
    std::string earlier{};         // its content before the run
    std::string whole{};           // its content after a complete run
};

// Checks that every kill leaves `output` as the earlier file or the new
// one whole, never cut or spliced, and nothing else behind but a temporary
// file of a recognisable name beside it ("NAME.partial-XXXXXX").
void kill_during_write(const KilledWrite& run);

// Output files of an earlier run, planted with a modification time two
// days back, to be found as they were after a run that must not touch them.
struct EarlierFiles {
    EarlierFiles(const ScratchDir& dir, std::vector<std::string> names);
    void expect_untouched() const;

    const ScratchDir& dir;
    std::vector<std::string> names;
    fs::file_time_type when;
};

// The file attribute that refuses writing even to root (chattr +i), set on
// files and taken off again when the object goes.
struct Immutable {
    ~Immutable();
    // Sets the attribute on `file`; false when chattr refuses.
    bool set(const fs::path& file);

    std::vector<fs::path> files;
};

// Why the immutable attribute cannot be set in `dir` here, or empty.
std::string immutable_unavailable(const ScratchDir& dir);

// Why device nodes cannot be made here, or empty.
std::string mknod_unavailable();

}  // namespace faults
