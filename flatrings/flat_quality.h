// What the polar grid of a flat field says about how evenly it was lit,
// and what the grids of a 180-degree pair of them say apart.
//
// In one image a light gradient across the target and a lens decentred on
// the sensor look alike: for ln V = -a r^2, moving the centre by c adds
// 2 a c.x, a plane in the log level.  So one image gives their sum, the
// planar term: a plane fitted to the log levels of the cells after each
// channel's radial profile (free in every polar ring, linear between them)
// is taken out.  What the plane leaves, at most, is the residual asymmetry.
//
// The second image of a pair is shot with the camera turned by 180
// degrees about the lens axis: the target's gradient turns with the
// picture, a decentred lens stays where it is on the sensor.  Fitted
// together, the part that keeps its sign is the decentring (as the
// optical centre's offset, through the slope of each channel's profile)
// and the part that changes sign the light gradient.
//
// Directions are in degrees from the positive x axis of the stored image,
// counter-clockwise as the image is seen (towards its top), as the
// sectors run; distances in half diagonals unless said otherwise.
#pragma once

#include "flatrings/polar_grid.h"

// A plane in the log level, as a slope and the side it rises towards.
struct Slope {
    double ev = 0;      // EV per half diagonal, from the darker side to the brighter
    double ev_se = 0;   // its standard error
    double toward = 0;  // the direction towards the brighter side, in [0, 360)
    double toward_se = 0;
};

// A cell of a polar ring holds this many unclipped values of a channel to
// count in the fits, as a ring must to be written.
constexpr unsigned min_cell_values = 64;

// Residual asymmetry is taken over the cells within this r, short of the
// corners, where few cells remain and the lens's own shading is steepest.
constexpr double asymmetry_reach = 0.9;

struct ImageQuality {
    bool measured = false;  // false: too few cells held enough values
    unsigned cells = 0;     // cell and channel pairs fitted
    Slope planar;
    double asymmetry_ev = 0;  // the largest |deviation| of a cell from its ring after the plane, in EV
    double asymmetry_r = 0;   // where: the cell's mean r and direction, and its channel
    double asymmetry_toward = 0;
    unsigned asymmetry_channel = 0;
};

struct PairQuality {
    bool measured = false;
    Slope gradient;  // the light gradient, in the first image's frame
    // The optical centre, in pixels of the visible area as --center takes
    // it (x to the right, y down from the top-left corner), and its offset
    // from the centre of the grids.
    double centre_x = 0, centre_y = 0;
    double offset_px = 0, offset_px_se = 0;
    double offset_share = 0, offset_share_se = 0;  // of the half diagonal
    double offset_toward = 0;
};

// The figures of one image's grid.
ImageQuality assess_image(const PolarLevels& grid);

// The figures of a pair's grids (the same geometry), the second shot with
// the camera turned by 180 degrees.
PairQuality assess_pair(const PolarLevels& first, const PolarLevels& second);
