/*
 * Binds the shared test helpers to the probe binary and the scratch directory, so that tests pass
 * only the probe's arguments; the reports and the availability check are forwarded unchanged.
 */
#include "shadecurve/records/probe_run.h"

#include "support/shadecurve_report.h"

#include <gtest/gtest.h>

#include <filesystem>


namespace probe {

test_support::RunResult run(const test_support::ScratchDir& dir,
                            const std::vector<std::string>& args,
                            test_support::RunOptions options) {
    // The options are a by-value copy, so setting cwd overrides the caller's choice without
    // touching the caller's object.
    options.cwd = dir.path;
    return test_support::run(RECORDS_PROBE, args, options);
}

std::string unprivileged_unavailable() { return test_support::unprivileged_unavailable(); }

test_support::RunResult run_unprivileged(const test_support::ScratchDir& dir,
                                         const std::vector<std::string>& args) {
    // This comes before the launch, since a user without rights to the directory could not work in
    // it. It is done whoever runs the tests.
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    test_support::RunOptions options;
    options.cwd = dir.path;
    return test_support::run_unprivileged(RECORDS_PROBE, args, options);
}

std::string report(int location, int unit, const std::string& name, const std::string& cause) {
    return test_support::shadecurve_report(location, unit, name, cause);
}

std::string report(int location, const std::string& cause) {
    return test_support::shadecurve_report(location, cause);
}

}  // namespace probe
