// How flatrings tells what it found about the flat field: figure lines on
// standard error after each summary line, warnings with their remedies,
// and the --quality table.
//
// The table, a format that other programs read (vignprofile's report):
// plain text, one header line naming the columns, then one line per image
// and one for the pair when there is one, fields separated by single
// blanks, "-" where a figure does not apply or could not be measured.
// Columns, in this order:
//
//   image            1 or 2 (the order of the command line), or pair
//   planar_ev        the planar term, EV per half diagonal (images)
//   planar_ev_se     its standard error
//   planar_deg       the direction towards its brighter side, degrees
//   planar_deg_se
//   asymmetry_ev     the residual asymmetry within r <= 0.9, EV (images)
//   asymmetry_r      where: the cell's mean r
//   asymmetry_deg    and direction
//   gradient_ev      the light gradient, EV per half diagonal (pair)
//   gradient_ev_se
//   gradient_deg     towards its brighter side, in the first image's frame
//   gradient_deg_se
//   centre_x         the optical centre, pixels as --center takes them (pair)
//   centre_y
//   offset_px        its distance from the centre of the rings' grid, pixels
//   offset_px_se
//   offset_pct       the same in percent of the half diagonal
//   offset_pct_se
//   warnings         the warnings given, comma-separated (planar,
//                    asymmetry, gradient, decentring), or -
//
// EV to 4 decimals, degrees to 1, r to 3, pixels to 2, percent to 3.
// Directions count from the positive x axis of the stored image,
// counter-clockwise as the image is seen.  A later version adds columns
// only at the end.
#pragma once

#include "flatrings/flat_quality.h"

#include <string>

// The thresholds of the warnings.
constexpr double planar_warning_ev = 0.03;     // planar term or light gradient, EV per half diagonal
constexpr double asymmetry_warning_ev = 0.05;  // residual asymmetry, EV
constexpr double offset_warning_share = 0.01;  // optical centre off the grid's centre, of the half diagonal

// What one run found.
struct QualityRun {
    unsigned images = 1;
    std::string file[2];
    ImageQuality image[2];
    bool pair = false;  // the second image is the 180-degree pair of the first
    PairQuality pair_quality;
    double grid_cx = 0, grid_cy = 0;  // the centre of the polar grids, pixels
    bool rings_about_optical = false;  // --center optical: the rings were measured about the optical centre
};

// The figure line of image i (0 or 1), "flatrings: FILE: ...\n" and, for a
// single image, the line that says a gradient and a decentring are not
// told apart.
std::string image_figures(const QualityRun& run, unsigned i);

// The pair's figure line.
std::string pair_figures(const QualityRun& run);

// Gives the warnings of image i, or of the pair, on standard error.
void warn_image(const QualityRun& run, unsigned i);
void warn_pair(const QualityRun& run);

// The --quality table.
std::string quality_table(const QualityRun& run);
