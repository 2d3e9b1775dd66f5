#include "reference/grid_reference.h"

#include <cmath>

namespace {

// A lens in the cell being evaluated: its record and its working values
// there, -1 where missing.
struct Evaluated {
    const Lens* lens;
    double fnum;   // working f-number
    double dist;   // subject distance (m)
    double bokeh;  // blur figure, in circles of confusion
};

// The thin lens focused at the distance that fills the sensor's short side
// with a scene `L` high (m = L / frame_height + 1), stopped down just far
// enough for the total depth of field DOF_min, and the diameter of the blur
// disc it then gives a point S metres behind the subject, in units of coc.
void evaluate_lens(const Lens& record, Evaluated& lens, double DOF_min, double coc, double m,
                   double S) {
    lens.lens = &record;
    const double focal = record.focal, fnum_min = record.fnum_min, fnum_max = record.fnum_max;
    lens.dist = m * focal;
    if (DOF_min == 0) {
        lens.fnum = fnum_min;
    } else {
        double fnum_needed =
            (std::sqrt(DOF_min * DOF_min + lens.dist * lens.dist) - lens.dist) /
            (DOF_min * ((coc * (lens.dist - focal)) / (focal * focal)));
        if (fnum_min > fnum_needed) {
            lens.fnum = fnum_min;
        } else if (fnum_needed > fnum_max) {
            lens.fnum = -1;
            lens.bokeh = -1;
            lens.dist = -1;
            return;
        } else {
            lens.fnum = fnum_needed;
        }
    }
    lens.bokeh = S / (S + lens.dist) * focal * focal / lens.fnum / (lens.dist - focal) / coc;
}

// One ranking pass: the first lens with the highest figure above -2 is
// copied into `winner` and its figure in the table set to -1, so that the
// next pass finds the one after it. A lens that cannot give DOF_min has
// the figure -1 and is still taken when nothing better is left. A pass
// that finds no figure at all (only figures that are not numbers or lie
// below -1) counts lens number 0 as the winner with nothing to show.
void rank(Evaluated* lenses, const LensList& list, Evaluated& winner) {
    double highest = -2;
    Evaluated* taken = nullptr;
    for (int k = 0; k < list.lens_count; ++k) {
        Evaluated& lens = lenses[k];
        if (lens.bokeh > highest) {
            highest = lens.bokeh;
            taken = &lens;
        }
    }
    if (taken == nullptr) {
        winner = lenses[0];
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

void evaluate_grid_reference(double DOF_min, const LensList& list, Maps& maps, RunnerUpMap* runner_up_map) {
    const double coc = 0.00003 / list.crop_factor;
    const double frame_height = 0.024 / list.crop_factor;
    static Evaluated lenses[Nlens_max];
    Evaluated best;
    Evaluated runner_up;
    for (int i = 0; i < Ngrid; ++i) {
        double L = L_reference(i);
        for (int j = 0; j < Ngrid; ++j) {
            double S = S_reference(j);
            double m = L / frame_height + 1;
            for (int k = 0; k < list.lens_count; ++k) {
                evaluate_lens(list.lenses[k], lenses[k], DOF_min, coc, m, S);
            }
            rank(lenses, list, best);
            rank(lenses, list, runner_up);
            maps.id_map[i][j] = best.lens->number;
            maps.bokeh_map[i][j] = static_cast<float>(best.bokeh);
            maps.apert_map[i][j] = static_cast<float>(best.fnum);
            maps.dist_map[i][j] = static_cast<float>(best.dist);
            maps.advantage_map[i][j] =
                runner_up.bokeh > 0 ? static_cast<float>(best.bokeh / runner_up.bokeh) : -1.0f;
            if (runner_up_map != nullptr) {
                runner_up_map->runner_up_map[i][j] = runner_up.bokeh > 0 ? runner_up.lens->number : -1;
            }
        }
    }
}
