/*
 * Makes sets of flat fields, runs vignprofile on them and takes snapshots of the folder it leaves.
 * write_flats() turns the short Flat descriptions, such as those from zoom(), into lens_sets
 * frames. contents() and times() map relative paths to bytes and to modification times, so two
 * runs, or two profile folders, can be compared as plain maps.
 */
#include "vignprofile/profile_sets.h"

#include "vignprofile/lens_sets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace profile_sets {

namespace fs = std::filesystem;

std::vector<Flat> zoom() {
    std::vector<Flat> flats;
    unsigned seed = 1;
    for (double focal : {24.0, 35.0, 50.0})
        for (double aperture : {2.8, 4.0, 8.0}) {
            char name[64];
            std::snprintf(name, sizeof name, "zoom-%gmm-f%g.dng", focal, aperture);
            flats.push_back(Flat{name, "Test Zoom 24-50mm", focal, aperture, seed++});
        }
    // The tenth frame repeats a setting with its own seed and 10% more light.
    flats.push_back(Flat{"zoom-35mm-f4-again.dng", "Test Zoom 24-50mm", 35, 4, seed++, 1.1});
    return flats;
}

void write_flats(const fs::path& folder, const std::vector<Flat>& flats, unsigned width, unsigned height) {
    // An existing folder is accepted, so a test can rewrite one frame of a set and leave the
    // others alone.
    fs::create_directories(folder);
    for (const Flat& f : flats) {
        // Whatever a Flat does not carry keeps the Frame's default: crop factor 1, with noise, and
        // colours at their own levels.
        lens_sets::Frame frame;
        frame.image.width = width;
        frame.image.height = height;
        frame.image.lens_model = f.lens;
        frame.image.focal_length_mm = f.focal;
        frame.image.f_number = f.aperture;
        frame.seed = f.seed;
        frame.exposure = f.exposure;
        frame.falloff_aperture = f.falloff_aperture;
        frame.gradient_ev = f.gradient_ev;
        lens_sets::write_frame(folder / f.name, frame);
    }
}

test_support::RunResult vignprofile(const std::vector<std::string>& args, const fs::path& cwd) {
    test_support::RunOptions options;
    options.cwd = cwd;
    return test_support::run(VIGNPROFILE_EXE, args, options);
}

std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files[fs::relative(e.path(), root).string()] = test_support::read_file(e.path());
    return files;
}

std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [name, content] : a) {
        const auto other = b.find(name);
        if (other == b.end()) out += "only in the first: " + name + "\n";
        else if (other->second != content) out += "differs: " + name + "\n";
    }
    // Just the names missing from the first map: files of differing content were already reported
    // above. Equal maps give an empty string.
    for (const auto& [name, content] : b)
        if (a.find(name) == a.end()) out += "only in the second: " + name + "\n";
    return out;
}

std::map<std::string, long long> times(const fs::path& root) {
    std::map<std::string, long long> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        // Zeroed first, so a file whose stat() fails gets the time 0 instead of an undefined
        // value. Nanoseconds let a rewrite within the same second show.
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        if (!e.is_directory())
            files[fs::relative(e.path(), root).string()] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return files;
}

}  // namespace profile_sets
