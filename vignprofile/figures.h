// What a run folder's fit says to a photographer: each colour's fall-off
// at the corner, the colour shift there, how well the curves fit the
// rings, and how far the setting's images disagree.
#pragma once

#include <string>
#include <vector>

// Radii at which the picture of all settings draws each curve.
inline constexpr int curve_samples = 51;

struct Figures {
    double corner_ev[3] = {};     // fall-off at the corner (r = 1), red, green, blue, in EV (positive: darker)
    double shift_ev[2] = {};      // colour shift at the corner: red/green and blue/green, in EV
    double rms_ev = 0;            // the largest RMS residual of the colour fits over the rings, in EV
    double spread_ev = -1;        // the largest difference between the images' own curves over the
                                  // radii of the rings, in EV; -1: one image
    double spread_at = 0;         // the r where it is largest
    std::vector<double> luminance_ev;  // log₂ of the luminance curve at r = k / (curve_samples - 1)
    // The flat field's quality as flatrings finds it, the largest over the
    // setting's images; -1 where no image's table gives it.
    double planar_ev = -1;        // the planar term, EV per half diagonal
    double asymmetry_ev = -1;     // the residual asymmetry, EV
};

// The planar term and the residual asymmetry of flatrings' --quality table
// `text` of one image (its row "1", by the header's column names); false
// when the text is not such a table.  A figure of "-" leaves its value.
bool read_quality(const std::string& text, double& planar_ev, double& asymmetry_ev);

// Rec. 709's luminance of red, green and blue: the weights of the single
// curve when the camera's own colour matrix is not at hand, as vignexport
// takes them.
inline constexpr double rec709[3] = {0.2126, 0.7152, 0.0722};

// The figures of the run folder `folder` (absolute), whose images `fits`
// (the folders of each image's own fit under it, empty for one image) and
// `qualities` (flatrings' quality tables, one per image measured);
// `luminance`, the weights of red, green and blue in the luminance curve.
// Ends the run with a message naming the file when a file of the folder is
// not as shadecurve and flatrings wrote it.
Figures figures_of(const std::string& folder, const std::vector<std::string>& fits,
                   const std::vector<std::string>& qualities, const double luminance[3]);
