#include "reference/grid_reference.h"

#include <cmath>

namespace {

// The thin lens focused at the distance that fills the sensor's short side
// with a scene `L` high (m = L / frame_height + 1), stopped down just far
// enough for the total depth of field DOF_min, and the diameter of the blur
// disc it then gives a point S metres behind the subject, in units of coc.
void evaluate_lens(Lens& lens, double DOF_min, double coc, double m, double S) {
    lens.dist = m * lens.focal;
    lens.label_col_sum = 0.0f;
    lens.label_row_sum = 0.0f;
    lens.label_cells = 0;
    if (DOF_min == 0) {
        lens.fnum = lens.fnum_min;
    } else {
        double fnum_needed =
            (std::sqrt(DOF_min * DOF_min + lens.dist * lens.dist) - lens.dist) /
            (DOF_min * ((coc * (lens.dist - lens.focal)) / (lens.focal * lens.focal)));
        if (lens.fnum_min > fnum_needed) {
            lens.fnum = lens.fnum_min;
        } else if (fnum_needed > lens.fnum_max) {
            lens.fnum = -1;
            lens.bokeh = -1;
            lens.dist = -1;
            return;
        } else {
            lens.fnum = fnum_needed;
        }
    }
    lens.bokeh = S / (S + lens.dist) * lens.focal * lens.focal / lens.fnum /
                 (lens.dist - lens.focal) / coc;
}

// One ranking pass: the first lens with the highest figure above -2 is
// copied into `winner` and its figure in the table set to -1, so that the
// next pass finds the one after it. A lens that cannot give DOF_min has
// the figure -1 and is still taken when nothing better is left. A pass
// that finds no figure at all (only figures that are not numbers or lie
// below -1) counts lens number 0 as the winner with nothing to show.
void rank(LensList& list, Lens& winner) {
    double highest = -2;
    Lens* taken = nullptr;
    for (int k = 0; k < list.lens_count; ++k) {
        Lens& lens = list.lenses[k];
        if (lens.bokeh > highest) {
            highest = lens.bokeh;
            taken = &lens;
        }
    }
    if (taken == nullptr) {
        winner = list.lenses[0];
        winner.fnum = -1;
        winner.dist = -1;
        winner.bokeh = -1;
        return;
    }
    winner = *taken;
    taken->bokeh = -1;
}

}  // namespace

double L_reference(int i) {
    return 0.1 * std::pow(10.0, (i / 299.0) * 1.4996870826184039);
}

double S_reference(int j) {
    return std::pow(10.0, (j / 299.0) * 2);
}

void evaluate_grid_reference(double DOF_min, LensList& list, Maps& maps) {
    const double coc = 0.00003 / list.crop_factor;
    const double frame_height = 0.024 / list.crop_factor;
    Lens best;
    Lens runner_up;
    for (int i = 0; i < Ngrid; ++i) {
        double L = L_reference(i);
        for (int j = 0; j < Ngrid; ++j) {
            double S = S_reference(j);
            double m = L / frame_height + 1;
            for (int k = 0; k < list.lens_count; ++k) {
                evaluate_lens(list.lenses[k], DOF_min, coc, m, S);
            }
            rank(list, best);
            rank(list, runner_up);
            maps.id_map[i][j] = best.number;
            maps.bokeh_map[i][j] = static_cast<float>(best.bokeh);
            maps.apert_map[i][j] = static_cast<float>(best.fnum);
            maps.dist_map[i][j] = static_cast<float>(best.dist);
            maps.advantage_map[i][j] =
                runner_up.bokeh > 0 ? static_cast<float>(best.bokeh / runner_up.bokeh) : -1.0f;
        }
    }
}
