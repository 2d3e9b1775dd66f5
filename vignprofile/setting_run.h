// One setting's run, in the folder it is made in: flatrings on each image,
// shadecurve on their rings, vignexport's check of the fit and, with
// gnuplot, the picture; then the commands it ran, the state, and the
// folder moved into its place whole.
#pragma once

#include "vignprofile/job_runner.h"
#include "vignprofile/run_folders.h"
#include "vignprofile/settings.h"
#include "vignprofile/state.h"

#include <string>
#include <vector>

// The programs a run starts, by path; gnuplot and plots may be empty
// (no pictures then).
struct Programs {
    std::string flatrings, shadecurve, vignexport;
    std::string gnuplot;
    std::string plots;        // the folder of the gnuplot scripts
    std::string no_pictures;  // why there are none, when gnuplot is empty
};

// How a setting is measured, for its state: the version of vignprofile,
// each program's path (a program of another build or installation may
// measure otherwise, and a gnuplot installed since draws the picture), and
// the options they are given besides the setting's own.
std::string recipe_of(const Programs& programs);

// The names a run folder holds.
inline constexpr const char* rings_file = "rings.txt";
inline constexpr const char* commands_file = "commands.sh";

// The rings of image k (0-based) of a setting of `count` images, and the
// folder of its own fit ("" for a single image, whose rings are the
// setting's).
std::string image_rings(std::size_t k, std::size_t count);
std::string image_folder(std::size_t k);
// The flat-field quality table flatrings writes of image k, and its messages.
std::string image_quality(std::size_t k, std::size_t count);
std::string image_log(std::size_t k, std::size_t count);

// The lens, focal length, f-number and distance, as a picture's title says.
std::string setting_title(const Setting& setting);

// The hidden names beside a run folder while it is made and while it is
// replaced: found by a later run, they are what a killed run left.
std::string work_name(const std::string& setting_folder);
std::string old_name(const std::string& setting_folder);

struct SettingRun {
    const Setting* setting = nullptr;
    const std::vector<Image>* images = nullptr;
    const Programs* programs = nullptr;
    int npoly = -6;
    std::string folder;  // absolute path of the run folder
    std::string work;    // absolute path of the folder it is made in

    // Made as it goes.
    int stage = 0;
    RunState state;
    std::vector<bool> measured;  // per image: flatrings took it
    std::vector<Command> flatrings;  // one per image to measure, in order
    std::vector<std::size_t> images_of;  // the image each of them measures
    std::string script;          // commands.sh
    std::vector<Command> batch;  // the last batch started
    bool checksummed = false;    // the images' checksums went with a batch
    std::size_t checksums_at = 0;  // where they begin in it
    // Of the batch running: the place of its first process among all the
    // setting has started, their outcomes, how many have not ended, and
    // where its picture is (past its end when it draws none).
    std::size_t first = 0;
    std::vector<Outcome> outcomes;
    std::size_t left = 0;
    std::size_t picture = static_cast<std::size_t>(-1);
    bool picture_drawn = false;
    // The checks have given their verdict (state.complete, or its
    // refusal): what the picture of all settings needs.
    bool checked = false;
    bool in_place = false;  // the run folder is in place: the setting is over
};

// The setting's step (see JobStep): its images measured all at once, then
// the fits, then their checks with its picture and the images' checksums;
// once it is over, the run folder is in place.  Ends the process with a
// message when a file cannot be written or a folder cannot be made or
// moved.
Step setting_step(SettingRun& run, const Ended* ended);
