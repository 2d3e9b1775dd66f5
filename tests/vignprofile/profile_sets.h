// The sets of flat fields the end-to-end tests of vignprofile profile, and
// what they compare a profile folder by.
#pragma once

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace profile_sets {

struct Flat {
    std::string name;  // the file, in the set's folder
    std::string lens;
    double focal = 0, aperture = 0;
    unsigned seed = 1;
    double exposure = 1;
    double falloff_aperture = 0;  // else the fall-off of this f-number, whatever the file says
    double gradient_ev = 0;       // a light gradient across the target, EV per half diagonal
};

// The zoom at 24, 35 and 50 mm by f/2.8, f/4 and f/8, with a second frame
// at 35 mm f/4 shot a little brighter.
std::vector<Flat> zoom();

// Writes `flats` as DNGs of `width` x `height` into `folder`.
void write_flats(const std::filesystem::path& folder, const std::vector<Flat>& flats, unsigned width = 300,
                 unsigned height = 200);

// Runs the built vignprofile in `cwd` (default: wherever the test runs).
test_support::RunResult vignprofile(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Every file under `root` with its content, by its path relative to `root`.
std::map<std::string, std::string> contents(const std::filesystem::path& root);

// The files in which two such maps differ: missing from either, or of
// other content, one to a line.
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);

// Every file under `root` with its modification time in nanoseconds.
std::map<std::string, long long> times(const std::filesystem::path& root);

}  // namespace profile_sets
