// The thin-lens optics of the grid: its two axes, the sensor's lengths from
// the crop factor, the f-number that gives a depth of field, and the blur
// figure by which the lenses are ranked.
#pragma once

#include <cmath>

constexpr int Ngrid = 300;

// L of row i (0 to 299), in metres: the height of the scene that the
// frame's short side takes in at the subject, 0.1 m to 3.16 m in equal
// ratio steps. 1.4996870826184039 is log10(31.6).
inline double L_of_row(int i) {
    return 0.1 * std::pow(10.0, (i / 299.0) * 1.4996870826184039);
}

// S of column j (0 to 299), in metres: the distance of the background
// behind the subject, 1 m to 100 m in equal ratio steps. Consecutive
// columns lie 1.5 % apart, so the computed axis rises strictly.
inline double S_of_col(int j) {
    return std::pow(10.0, (j / 299.0) * 2);
}

// The circle of confusion (m): 0.03 mm on a frame whose short side is
// 24 mm, scaled down with the sensor.
inline double coc_of(double crop_factor) {
    return 0.00003 / crop_factor;
}

// The short side of the sensor (m).
inline double frame_height_of(double crop_factor) {
    return 0.024 / crop_factor;
}

// The f-number at which a thin lens of focal length `focal` focused at
// `dist`, with circle of confusion `coc`, has a total depth of field of
// exactly DOF_min (all in metres; DOF_min not 0).
inline double fnum_needed(double DOF_min, double dist, double focal, double coc) {
    return (std::sqrt(DOF_min * DOF_min + dist * dist) - dist) /
           (DOF_min * ((coc * (dist - focal)) / (focal * focal)));
}

// The working f-number of a lens at subject distance `dist`: wide open when
// that already gives DOF_min (always when DOF_min is 0), else stopped down
// to just the f-number needed. Returns false, leaving `fnum` alone, when
// even its narrowest aperture does not give DOF_min.
inline bool working_fnum(double DOF_min, double dist, double focal, double fnum_min,
                         double fnum_max, double coc, double& fnum) {
    if (DOF_min == 0) {
        fnum = fnum_min;
        return true;
    }
    double needed = fnum_needed(DOF_min, dist, focal, coc);
    if (fnum_min > needed) {
        fnum = fnum_min;
    } else if (needed > fnum_max) {
        return false;
    } else {
        fnum = needed;
    }
    return true;
}

// The blur figure: the diameter, in circles of confusion, of the disc that
// a point S metres behind the subject makes on the sensor, for a lens of
// focal length `focal` at f-number `fnum` focused at `dist`
// (`dist_less_focal` is dist - focal). `Real` is double, or a vector of
// doubles for several background distances at once, each lane rounded as
// the double would be.
template <typename Real>
inline Real blur_figure(Real S, double dist, double focal, double fnum, double dist_less_focal,
                        double coc) {
    return S / (S + dist) * focal * focal / fnum / dist_less_focal / coc;
}
