/*
 * Starts the probe binary inside a scratch directory and builds the failure text a test can
 * compare with its output. Under root, the unprivileged run goes through setpriv; under another
 * user it is the same as a plain run. Check unprivileged_unavailable() first, because
 * run_unprivileged() does not look for setpriv itself.
 */
#include "probe_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace probe {

namespace {

// Root passes every permission check, so such cases run as "nobody".
constexpr char setpriv[] = "/usr/bin/setpriv";

}  // namespace

test_support::RunResult run(const test_support::ScratchDir& dir,
                            const std::vector<std::string>& args,
                            test_support::RunOptions options) {
    // Replaces whatever cwd the caller put in the options.
    options.cwd = dir.path;
    return test_support::run(RECORDS_PROBE, args, options);
}

std::string unprivileged_unavailable() {
    if (geteuid() != 0) return {};
    if (access(setpriv, X_OK) != 0) return "running as root without setpriv to drop privileges";
    return {};
}

test_support::RunResult run_unprivileged(const test_support::ScratchDir& dir,
                                         const std::vector<std::string>& args) {
    if (geteuid() != 0) return run(dir, args);
    namespace fs = std::filesystem;
    // The build tree may not be reachable for that user: run a copy.
    const fs::path copy = dir / "probe";
    // Overwriting lets a test call this more than once in the same directory.
    fs::copy_file(RECORDS_PROBE, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::all);
    // The other user has to enter the directory to start the copy, and needs write permission to
    // create files there.
    fs::permissions(dir.path, fs::perms::all);
    // Supplementary groups are cleared because root's could still grant access. Arguments after
    // the copy's path go to the probe, not to setpriv.
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     copy.string()};
    full.insert(full.end(), args.begin(), args.end());
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run(setpriv, full, options);
}

std::string report(int location, int unit, const std::string& name, const std::string& cause) {
    return "At line " + std::to_string(location) + " of file shadecurve (unit = " +
           std::to_string(unit) + ", file = '" + name + "')\nFatal runtime error: " + cause + "\n";
}

std::string report(int location, const std::string& cause) {
    return "At line " + std::to_string(location) + " of file shadecurve\nFatal runtime error: " +
           cause + "\n";
}

}  // namespace probe
