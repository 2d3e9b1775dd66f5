// Running the test-only probe program, which performs text-record
// statements given on its command line, in a scratch directory: as the
// current user, or as an unprivileged one for the permission cases.
#pragma once

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <string>
#include <vector>

namespace probe {

// Runs the probe with `args` in `dir`.
test_support::RunResult run(const test_support::ScratchDir& dir,
                            const std::vector<std::string>& args,
                            test_support::RunOptions options = {});

// Empty when permission checks can be watched: the tests do not run as root,
// or can drop to an unprivileged user; else the reason why not.
std::string unprivileged_unavailable();

// Runs the probe with `args` in `dir` as a user to whom permission bits
// apply (the directory is opened to that user first).
test_support::RunResult run_unprivileged(const test_support::ScratchDir& dir,
                                         const std::vector<std::string>& args);

// The two-line failure report of a statement on a unit.
std::string report(int location, int unit, const std::string& name, const std::string& cause);

// The two-line failure report of a read from a text in memory.
std::string report(int location, const std::string& cause);

}  // namespace probe
