// Where the profile leaves photographs uncorrected: the lens database
// corrects a photograph only within its cut-off distance of a measured
// setting (run_interpolation), and 4/N, its measure of the aperture, grows
// fast as the aperture opens, so that f/1.4 and f/5.6 measured alone leave
// f/2.2 uncorrected.  Focal lengths are scaled to 0…1 over the measured
// range, so two focal lengths measured at one f-number cover every focal
// length between them; the f-numbers between those measured at one focal
// length are what to check.
#pragma once

#include "vignprofile/settings.h"

#include <string>
#include <vector>

// A warning for each stretch of f-numbers between two measured at one
// focal length (and distance) of one lens that no measured setting of the
// lens covers, naming the f-numbers to add.  `settings` are those of the
// profile, sorted as group_settings() sorts them.
std::vector<std::string> coverage_warnings(const std::vector<Setting>& settings);

// The f-number of the standard third-stop series (1, 1.1, 1.2, 1.4 ... 64)
// nearest to `aperture` in 4/N.
double nominal_f_number(double aperture);
