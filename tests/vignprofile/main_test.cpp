// vignprofile end to end: a session of flat fields to one lens profile,
// what it refuses, and what a second run does.
#include "vignprofile/lens_sets.h"
#include "vignprofile/profile_sets.h"

#include "flatrings/flat_fields.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <utime.h>

namespace {

namespace fs = std::filesystem;
using profile_sets::contents;
using profile_sets::Flat;
using profile_sets::times;
using profile_sets::vignprofile;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;

// The search resumes one character after each hit, so overlapping occurrences would count
// separately.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The row of `folder` in the report, as its fields.
std::vector<std::string> report_row(const std::string& report, const std::string& folder) {
    // The row is the first line that ends in two spaces and the folder's name, which keeps out the
    // warnings that merely mention the folder. Splitting at white space makes the "mm" after the
    // focal length a field of its own, so the columns after it sit one index further on.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > folder.size() && line.ends_with("  " + folder)) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string w; words >> w;) fields.push_back(w);
            return fields;
        }
    // This failure does not stop the test, and the caller gets an empty vector: check its size, or
    // read it with at(), before using a field.
    ADD_FAILURE() << "no row of " << folder << " in\n" << report;
    return {};
}

// The counts asserted below follow from the input. zoom() gives 10 images of 9 settings and the
// prime adds one of each: 11 images, 10 settings. The 8-bit TIFF is refused but still counts as
// the eleventh setting, while the JPEG is refused without one, hence 10 of 11 settings and 2
// images refused.
TEST(Vignprofile, ProfilesEverySettingAndRefusesWhatItCannotMeasure) {
    ScratchDir dir;
    std::vector<Flat> flats = profile_sets::zoom();
    flats.push_back(Flat{"prime-85mm-f2.dng", "Test Prime 85mm", 85, 2, 99});
    profile_sets::write_flats(dir / "flats", flats);
    test_support::write_file(dir / "flats" / "snapshot.jpg", "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01");
    test_support::write_file(dir / "flats" / "snapshot.xmp", "<x:xmpmeta/>");  // a raw converter's sidecar
    flat_fields::write_plain_tiff(dir / "eight.tif", 60, 40, 8, 3, 2, 128);

    // Options describe the images that follow them, so their order matters: the crop factor stands
    // before the folder, and the lens, focal length and aperture stand before the TIFF they are
    // meant for.
    RunResult run = vignprofile({"--crop", "1.5", "flats", "--maker", "Linear", "--lens", "Linear 50mm", "--focal",
                                 "50", "--aperture", "4", "eight.tif", "-o", "profile"},
                                dir.path);
    // Refused images give status 1 even though the other settings are profiled and written.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("vignprofile: flats/snapshot.jpg: refused: not a camera raw file that LibRaw can read, "
                           "nor a TIFF\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("vignprofile: eight.tif: refused: an 8-bit TIFF is almost never linear"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("vignprofile: 10 of 11 settings in profile/lensfun.xml; 2 images refused; see "
                           "profile/report.txt\n"),
              std::string::npos)
        << run.err;

    const fs::path profile = dir / "profile";
    const std::string xml = read_file(profile / "lensfun.xml");
    // The zoom and the prime; the lens of the refused TIFF has no measured setting and so gets no
    // entry.
    EXPECT_EQ(count(xml, "<lens>"), 2u);
    EXPECT_EQ(count(xml, "<vignetting "), 10u);
    EXPECT_EQ(count(xml, "<model>Test Zoom 24-50mm</model>"), 1u);
    // One for each vignetting entry, so no setting is written out a second time at another
    // distance.
    EXPECT_EQ(count(xml, "distance=\"1000\""), 10u);
    EXPECT_NE(xml.find("focal=\"35\" aperture=\"4\""), std::string::npos);

    const std::string report = read_file(profile / "report.txt");
    EXPECT_NE(report.find("the vignetting of 10 of 11 settings, from 11 images"), std::string::npos) << report;
    EXPECT_NE(report.find("  flats/snapshot.jpg: not a camera raw file that LibRaw can read, nor a TIFF\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  eight.tif: an 8-bit TIFF is almost never linear"), std::string::npos) << report;
    // The sidecar is passed over in silence, unlike the JPEG, which is named as refused.
    EXPECT_EQ(report.find("snapshot.xmp"), std::string::npos);

    // Each colour's fall-off at the corner, as the synthetic lens has it
    // (the fit reaches the corner from the last ring that holds 64 values of
    // each colour, near r = 0.97 on this small frame); the pair at 35 mm f/4
    // agrees with itself though one frame is 10% brighter.
    for (const auto& [folder, focal, aperture] : {std::tuple{"24mm-f2.8", 24.0, 2.8}, std::tuple{"50mm-f8", 50.0, 8.0},
                                                  std::tuple{"35mm-f4", 35.0, 4.0}}) {
        SCOPED_TRACE(folder);
        const std::vector<std::string> row = report_row(report, folder);
        // focal, "mm", f-number, distance, images, red, green, blue, R/G, B/G, RMS, spread,
        // planar, asym, folder
        ASSERT_EQ(row.size(), 15u);
        // Fields 5 to 7 are red, green and blue in the order true_v() numbers them, as stops lost
        // at the corner: -log2(V). At 24 mm and f/2.8 the model gives 2.15, 2.33 and 2.57.
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(std::stod(row[5 + c]), -std::log2(lens_sets::true_v(c, 1, focal, aperture)), 0.05);
        EXPECT_LT(std::stod(row[10]), 0.01);
    }
    // Field 4 counts the images and field 11 is their spread. The second frame is log2(1.1) = 0.14
    // EV brighter, so a spread below 0.01 shows that exposure drops out before the curves are
    // compared.
    const std::vector<std::string> pair = report_row(report, "35mm-f4");
    ASSERT_EQ(pair.size(), 15u);
    EXPECT_EQ(pair[4], "2");
    EXPECT_LT(std::stod(pair[11]), 0.01);

    // One folder per setting, with what each program wrote and the commands.
    for (const char* file : {"rings.txt", "vign_params.dat", "chisq.txt", "commands.sh", "flatrings.log",
                             "shadecurve.log", "vignprofile.state"})
        EXPECT_TRUE(fs::exists(profile / "Test_Zoom_24-50mm" / "24mm-f2.8" / file)) << file;
    // A setting with several images keeps the rings and the fit of each one, next to the rings.txt
    // of the setting.
    for (const char* file : {"rings-1.txt", "rings-2.txt", "rings.txt", "image-1/vign_params.dat",
                             "image-2/vign_params.dat"})
        EXPECT_TRUE(fs::exists(profile / "Test_Zoom_24-50mm" / "35mm-f4" / file)) << file;
    EXPECT_TRUE(fs::exists(profile / "Test_Prime_85mm" / "85mm-f2" / "vign_params.dat"));
    // The refused setting keeps the log that tells why, but has no fit. Spaces in a lens name
    // become underscores in its folder.
    EXPECT_TRUE(fs::exists(profile / "Linear_50mm" / "50mm-f4" / "flatrings.log"));
    EXPECT_FALSE(fs::exists(profile / "Linear_50mm" / "50mm-f4" / "vign_params.dat"));

    // The commands of a folder make its files again, by hand.
    const fs::path by_hand = dir / "by-hand";
    // The script is copied alone into an empty folder and started by its full path from the test's
    // own working directory. It must therefore find its images and its output folder without help,
    // and the comparison below needs the programs to give the same bytes on each run.
    fs::create_directory(by_hand);
    fs::copy_file(profile / "Test_Zoom_24-50mm" / "24mm-f2.8" / "commands.sh", by_hand / "commands.sh");
    RunResult again = test_support::run("/bin/sh", {(by_hand / "commands.sh").string()});
    EXPECT_EQ(again.status, 0) << again.err;
    for (const char* file : {"rings.txt", "vign_params.dat", "chisq.txt"})
        EXPECT_EQ(read_file(by_hand / file), read_file(profile / "Test_Zoom_24-50mm" / "24mm-f2.8" / file)) << file;
}

// Sets the access and modification times to whole seconds and leaves the content as it is. The
// function returns void because ASSERT_EQ needs that; a failure ends this helper but not the test
// that called it.
void set_mtime(const fs::path& file, long seconds) {
    const struct utimbuf t{seconds, seconds};
    ASSERT_EQ(::utime(file.c_str(), &t), 0);
}

// Each run starts from the folder the one before it left, so the steps cannot be reordered: first
// run, nothing changed, time changed, content changed. The three images make two settings, since
// b.dng and c.dng share 50 mm f/4.
TEST(Vignprofile, MeasuresAgainOnlyWhatChanged) {
    ScratchDir dir;
    const std::vector<Flat> flats = {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 50, 4, 2},
                                     {"c.dng", "Zoom", 50, 4, 3}};
    profile_sets::write_flats(dir / "flats", flats);
    const std::vector<std::string> args = {"--crop", "1", "flats", "-o", "profile"};
    RunResult first = vignprofile(args, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    // Both maps are keyed by path, so comparing them later also catches a file that was added or
    // removed.
    const auto files = contents(dir / "profile");
    const auto when = times(dir / "profile");

    // Nothing changed: not a file written, not a time moved.
    RunResult second = vignprofile(args, dir.path);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("vignprofile: 2 of 2 settings up to date\n"), std::string::npos) << second.err;
    EXPECT_EQ(contents(dir / "profile"), files);
    EXPECT_EQ(times(dir / "profile"), when);

    // Touched, not changed: the checksum tells, and nothing is measured.
    set_mtime(dir / "flats" / "b.dng", 1700000000);
    RunResult touched = vignprofile(args, dir.path);
    EXPECT_EQ(touched.status, 0) << touched.err;
    EXPECT_NE(touched.err.find("2 of 2 settings up to date"), std::string::npos) << touched.err;
    // A copy that can be altered: the one expected difference is checked and then undone, so that
    // a single comparison covers the rest of the folder.
    auto now = times(dir / "profile");
    const std::string state = "Zoom/50mm-f4/vignprofile.state";
    EXPECT_NE(now[state], when.at(state));  // the new time recorded, for the quick check next time
    now[state] = when.at(state);
    EXPECT_EQ(now, when);

    // Changed: that setting alone is measured again.
    profile_sets::write_flats(dir / "flats", {{"c.dng", "Zoom", 50, 4, 33}});
    RunResult changed = vignprofile(args, dir.path);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(changed.err.find("1 of 2 settings up to date"), std::string::npos) << changed.err;
    now = times(dir / "profile");
    for (const auto& [file, time] : when) {
        // The 24 mm setting must keep its times, while the files of the 50 mm setting and the
        // document built from both must be new. Other files at the top of the profile are not
        // checked.
        if (file.starts_with("Zoom/24mm-f4/")) {
            EXPECT_EQ(now[file], time) << file;
        } else if (file.starts_with("Zoom/50mm-f4/") || file == "lensfun.xml") {
            EXPECT_NE(now[file], time) << file;
        }
    }
}

// Frame b.dng declares f/8, so it joins a.dng in one setting although its fall-off belongs to
// another aperture. The 50 mm pair is the control: honest frames that differ by noise alone must
// raise no warning.
TEST(Vignprofile, NamesRepeatedImagesThatDisagree) {
    ScratchDir dir;
    // The second frame says f/8 but has the fall-off of f/5.6: 0.05 EV more
    // at r = 0.97 on this zoom at 24 mm.
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 8, 1}, {"b.dng", "Zoom", 24, 8, 2, 1, 5.6},
                                              {"c.dng", "Zoom", 50, 8, 3}, {"d.dng", "Zoom", 50, 8, 4}});
    RunResult run = vignprofile({"--crop", "1", "flats", "-o", "profile"}, dir.path);
    // Disagreement between images is a warning, not a refusal, so the setting is still profiled
    // and the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string report = read_file(dir / "profile" / "report.txt");
    // The text stops after "0.0", so the test accepts a difference below 0.1 without fixing its
    // last digits.
    EXPECT_NE(report.find("\nWarnings:\n  Zoom/24mm-f8: the curves of its images differ by 0.0"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("Zoom/50mm-f8: the curves"), std::string::npos) << report;
    // at() throws when report_row() found no row, which fails the test instead of reading past the
    // end of an empty vector.
    EXPECT_GT(std::stod(report_row(report, "24mm-f8").at(11)), 0.02);
    EXPECT_LT(std::stod(report_row(report, "50mm-f8").at(11)), 0.02);
}

// The quality of the flat fields as flatrings finds it: the figures in the
// table, its warnings in the report's.
TEST(Vignprofile, ReportsTheQualityOfTheFlatFields) {
    ScratchDir dir;
    // The values after the seed are exposure, fall-off aperture and gradient: a.dng gets 0.1 EV
    // per half diagonal and keeps the fall-off of its own f-number, while b.dng is evenly lit.
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 8, 1, 1, 0, 0.1}, {"b.dng", "Zoom", 50, 8, 2}});
    RunResult run = vignprofile({"--crop", "1", "flats", "-o", "profile"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string report = read_file(dir / "profile" / "report.txt");
    // Field 12 is the planar term, which should give back the gradient put in.
    EXPECT_NEAR(std::stod(report_row(report, "24mm-f8").at(12)), 0.1, 0.01);
    EXPECT_LT(std::stod(report_row(report, "50mm-f8").at(12)), 0.01);
    EXPECT_NE(report.find("  Zoom/24mm-f8: flatrings: flats/a.dng: a planar term of 0.1"), std::string::npos) << report;
    EXPECT_EQ(report.find("Zoom/50mm-f8: flatrings"), std::string::npos) << report;
}

// A file or folder it cannot write ends the run with status 1 and the
// reason: never a profile reported as made.
TEST(Vignprofile, WhatItCannotWriteEndsTheRunWithTheReason) {
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}});
    // Each obstacle is a file where a folder is needed, or a folder where a file is needed. Unlike
    // permission bits, these also stop a run as root.
    test_support::write_file(dir / "a-file", "not a folder\n");
    fs::create_directories(dir / "taken" / "lensfun.xml");
    fs::create_directories(dir / "taken-report" / "report.txt");
    const struct {
        const char* output;
        const char* err_end;
    } cases[] = {
        {"a-file", "vignprofile: -o a-file is not a folder\n"},
        {"a-file/profile", "vignprofile: cannot make the folder a-file/profile: Not a directory\n"},
        {"taken", "/taken/lensfun.xml: Is a directory\n"},
        {"taken-report", "/taken-report/report.txt: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // Even with --quiet the reason must reach standard error. Just the end is compared,
        // because the last two messages have more of the path in front of the part given here.
        RunResult run = vignprofile({"--quiet", "--crop", "1", "flats", "-o", c.output}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.ends_with(c.err_end)) << run.err;
    }
}

TEST(Vignprofile, ACommandLineItCannotFollowEndsWithStatus2) {
    ScratchDir dir;
    // The images exist, so a case fails for its command line and not for want of input.
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}});
    // The control character given to --lens must come back spelled out as \x1b, so that the
    // message cannot drive the terminal it is printed on.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"flats"}, "no profile folder given: -o DIR"},
        {{"-o", "out"}, "no image or folder of images given"},
        {{"flats", "-o", "out", "--crop", "1.5"},
         "--crop after the last image applies to no image: give it before the images it describes"},
        {{"--focal", "35mm", "flats", "-o", "out"}, "--focal: expected a positive number of millimetres, not '35mm'"},
        {{"--aperture", "-4", "flats", "-o", "out"}, "--aperture: expected a positive number (an f-number), not '-4'"},
        {{"-j", "0", "flats", "-o", "out"}, "-j: expected a whole number of jobs from 1 to 4096, not '0'"},
        {{"--npoly", "0", "flats", "-o", "out"},
         "--npoly: expected shadecurve's Npoly, -20 to -1 (even powers) or 1 to 20, not '0'"},
        {{"--lens", "a\x1b[2Jb", "flats", "-o", "out"},
         "--lens: 'a\\x1b[2Jb' holds a control character or is not UTF-8"},
        {{"--quiet=yes", "flats", "-o", "out"}, "--quiet takes no value"},
        {{"--rings", "50", "flats", "-o", "out"}, "unknown option '--rings'"},
        {{"flats", "-o", "flats"}, "-o flats is the folder of the images flats: give the profile a folder of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult run = vignprofile(c.args, dir.path);
        EXPECT_EQ(run.status, 2);
        // The whole of standard error is compared, so a second message or a progress line would
        // fail the case too.
        EXPECT_EQ(run.err, std::string("vignprofile: ") + c.message + "\nTry 'vignprofile --help'.\n");
        EXPECT_EQ(run.out, "");
    }
    // No case may leave the output folder behind: the command line is judged before anything is
    // made.
    EXPECT_FALSE(fs::exists(dir / "out"));

    // Help and version need neither an image nor -o, and go to standard output with status 0.
    RunResult help = vignprofile({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vignprofile [OPTION...] FLAT... -o DIR\n")) << help.out;
    RunResult version = vignprofile({"--version"});
    EXPECT_EQ(version.status, 0);
    // LENS_PROFILES_VERSION is a string literal, joined to its neighbours at compile time.
    EXPECT_EQ(version.out, "vignprofile " LENS_PROFILES_VERSION "\n");
}

}  // namespace
