#include "blurmap/grid.h"

#include "blurmap/optics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Only the best figure of a cell (the first lens that has it) and the
// second-highest figure matter: the runner-up's record enters the maps
// through its figure alone. One pass that keeps both gives what the two
// ranking passes give.
//
// Most lenses can be seen to lose a whole stretch of a row without being
// evaluated in it. In row i a lens that gives DOF_min has the figure
//     b(S) = S / (S + d) * f * f / N / (d - f) / coc = K * S / (S + d)
// with its distance d, focal length f and f-number N fixed by the row.
// When d, f, N, d - f and coc are positive, K > 0 and the ratio of two
// such lenses' figures, (K1 / K2) * (S + d2) / (S + d1), is monotone in S.
// S rises from column to column, so a lens that another beats by a margin
// at the first and at the last column of a stretch is beaten by it at
// every column in between. A lens
// beaten so by two others is neither the best of any column there nor
// the second: it need not be evaluated in that stretch.
//
// The margin is proved against rounding. The computed figure is the exact
// one of the rounded d, f, N, d - f and coc within seven roundings, a
// relative error below 8e-16, as long as no step leaves the normal range:
// each of those five values between 1e-30 and 1e30 keeps every step
// between 1e-180 and 1e150 for S from 1 to 100. A margin of 2^-30
// (9.3e-10) at both ends then leaves an exact margin above 9e-10 at every
// column inside, which the computed figures cannot undo.
//
// Lenses outside that range, or with zero, negative or infinite values,
// are never pruned and never prune another: they are evaluated in every
// column. A lens with a value that is not a number has a figure that is
// not a number in every column and is never taken; it is left out. Lenses
// that cannot give DOF_min have the figure -1 in the whole row. Where a
// regular lens has its positive figure they cannot be the best, and a
// second figure of -1 gives no advantage: they do not matter. In a row
// without a regular lens only the first two of them can matter, since the
// first of equal figures is the best and the next counts as the second.

namespace {

constexpr double pruning_margin = 1 + 0x1p-30;

// Columns evaluated together after one pruning: 20 stretches of 15
// columns, whose ends are the columns 0, 15, ..., 285 and 299.
constexpr int stretch_cols = 15;
constexpr int Nstretch = Ngrid / stretch_cols;

// Figures are worked out two columns at a time, the same operations on
// each, over 16 columns: the 16th is the next stretch's first (or a copy of
// the last column), worked out and not used.
constexpr int stretch_lanes = 16;

using double2 = double __attribute__((vector_size(16)));

int stretch_end(int s) {
    return s == Nstretch ? Ngrid - 1 : s * stretch_cols;
}

enum class Kind : unsigned char { regular, irregular, not_a_number };

// What every row reads: the run's constants, the lenses, the column axis
// and the maps that the rows fill.
struct Grid {
    double DOF_min;
    double coc;           // circle of confusion (m)
    double frame_height;  // short side of the sensor (m)
    const LensList* list;
    Maps* maps;
    RunnerUpMap* runner_up;  // or nullptr
    double S[Ngrid + 1];  // S of every column, the last one repeated
};

// The working storage of the evaluation, reused from row to row.
struct Scratch {
    // Per lens of the table, for the current row: the distance and the
    // f-number that the maps hold when it wins (-1 when it cannot give
    // DOF_min), and d - f.
    double dist[Nlens_max];
    double fnum[Nlens_max];
    double dist_less_focal[Nlens_max];
    bool gives_DOF_min[Nlens_max];
    // The regular lenses of the row, in table order.
    int regular[Nlens_max];
    int regular_count;
    // Lenses evaluated in every column: irregular ones, and those that
    // cannot give DOF_min while they may still matter.
    int always[Nlens_max];
    int always_count;
    // Pruning: the regular lenses that survive the whole row, in table
    // order, with their figures at the ends of the stretches; sort order,
    // and the lenses of one stretch with their figures.
    int row_kept[Nlens_max];
    int row_kept_count;
    double end_figure[Nlens_max][Nstretch + 1];
    int order[Nlens_max];
    bool kept[Nlens_max];
    double x[Nlens_max];
    double y[Nlens_max];
    int candidates[Nlens_max];
    double figures[Nlens_max][stretch_lanes];
};

bool in_range(double v) {
    return v >= 1e-30 && v <= 1e30;
}

bool beats(const double* x, const double* y, int winner, int loser) {
    return x[winner] > x[loser] * pruning_margin && y[winner] > y[loser] * pruning_margin;
}

// Keeps in `best` (of `size`) the lenses with the highest `score`, highest
// first; `count` is how many it holds so far.
template <int size, typename Score>
void keep_highest(int (&best)[size], int& count, int q, Score score) {
    int at = count < size ? count++ : size;
    for (; at > 0 && score(q) > score(best[at - 1]); --at) {
        if (at < size) best[at] = best[at - 1];
    }
    if (at < size) best[at] = q;
}

// A few lenses that beat many: the three highest at each end and the three
// highest of the two ends' figures scaled to their highest. A lens beaten
// by two of them need not go through the sort. Returns how many there are,
// each once.
int pick_pruners(int n, const double* x, const double* y, int (&pruners)[9]) {
    int by_x[3], by_y[3], by_both[3];
    int nx = 0, ny = 0, nboth = 0;
    for (int q = 0; q < n; ++q) {
        keep_highest(by_x, nx, q, [x](int a) { return x[a]; });
        keep_highest(by_y, ny, q, [y](int a) { return y[a]; });
    }
    double x_max = x[by_x[0]], y_max = y[by_y[0]];
    auto both = [=](int a) { return x[a] / x_max + y[a] / y_max; };
    for (int q = 0; q < n; ++q) keep_highest(by_both, nboth, q, both);
    int count = 0;
    for (int q : {by_x[0], by_x[1], by_x[2], by_y[0], by_y[1], by_y[2], by_both[0], by_both[1],
                  by_both[2]}) {
        bool seen = false;
        for (int c = 0; c < count; ++c) seen = seen || pruners[c] == q;
        if (!seen) pruners[count++] = q;
    }
    return count;
}

// Marks kept[q] false for every q of the n lenses whose figures at the two
// ends, x[q] and y[q] (all positive), two other lenses beat by the margin
// at both. Many lenses lose to two of a few strong ones; of the others,
// sorted by x from the highest, those that beat q at the first end are a
// leading part of the order, and q is beaten twice when the second-highest
// y in that part beats y[q]. Leaving a lens in is always safe: the marks
// need not be all there could be, only right.
void prune(int n, const double* x, const double* y, bool* kept, int* order) {
    for (int q = 0; q < n; ++q) kept[q] = true;
    if (n < 3) return;
    int left = 0;
    if (n > 24) {
        int pruners[9];
        int count = pick_pruners(n, x, y, pruners);
        for (int q = 0; q < n; ++q) {
            int beaten = 0;
            for (int c = 0; c < count; ++c) beaten += beats(x, y, pruners[c], q);
            if (beaten >= 2) {
                kept[q] = false;
            } else {
                order[left++] = q;
            }
        }
    } else {
        for (int q = 0; q < n; ++q) order[left++] = q;
    }
    std::sort(order, order + left, [x](int a, int b) { return x[a] > x[b]; });
    double top = 0, second = 0;  // highest y values of the leading part
    int leading = 0;
    for (int p = 0; p < left; ++p) {
        int q = order[p];
        double beaten_x = x[q] * pruning_margin;
        for (; leading < left && x[order[leading]] > beaten_x; ++leading) {
            double v = y[order[leading]];
            if (v > top) {
                second = top;
                top = v;
            } else if (v > second) {
                second = v;
            }
        }
        if (second > y[q] * pruning_margin) kept[q] = false;
    }
}

// dist, fnum and whether each lens gives DOF_min, once for the row (they
// do not depend on S); sorts the lenses into kinds.
void evaluate_lenses(const Grid& grid, int i, Scratch& s) {
    const LensList& list = *grid.list;
    const double coc = grid.coc;
    double m = L_of_row(i) / grid.frame_height + 1;
    s.regular_count = 0;
    s.always_count = 0;
    int cannot_give[2];
    int cannot_give_count = 0;
    for (int k = 0; k < list.lens_count; ++k) {
        const Lens& lens = list.lenses[k];
        double focal = lens.focal;
        double dist = m * focal;
        double fnum;
        if (!working_fnum(grid.DOF_min, dist, focal, lens.fnum_min, lens.fnum_max, coc, fnum)) {
            s.dist[k] = -1;
            s.fnum[k] = -1;
            s.gives_DOF_min[k] = false;
            if (cannot_give_count < 2) cannot_give[cannot_give_count++] = k;
            continue;
        }
        double dist_less_focal = dist - focal;
        s.dist[k] = dist;
        s.fnum[k] = fnum;
        s.dist_less_focal[k] = dist_less_focal;
        s.gives_DOF_min[k] = true;
        Kind kind;
        if (std::isnan(dist) || std::isnan(focal) || std::isnan(fnum) ||
            std::isnan(dist_less_focal) || std::isnan(coc)) {
            kind = Kind::not_a_number;
        } else if (in_range(dist) && in_range(focal) && in_range(fnum) && in_range(dist_less_focal) &&
                   in_range(coc)) {
            kind = Kind::regular;
        } else {
            kind = Kind::irregular;
        }
        if (kind == Kind::regular) {
            s.regular[s.regular_count++] = k;
        } else if (kind == Kind::irregular) {
            s.always[s.always_count++] = k;
        }
    }
    if (s.regular_count == 0) {
        // The lenses that cannot give DOF_min go in among the irregular
        // ones in table order.
        for (int c = 0; c < cannot_give_count; ++c) {
            int k = cannot_give[c];
            int at = s.always_count++;
            for (; at > 0 && s.always[at - 1] > k; --at) s.always[at] = s.always[at - 1];
            s.always[at] = k;
        }
    }
}

// Figures of the regular lenses at the row's ends, pruning over the whole
// row, then figures of the survivors at the ends of every stretch.
void prune_row(const Grid& grid, Scratch& s) {
    const LensList& list = *grid.list;
    // Both ends at once, one in each lane.
    const double2 ends = {grid.S[0], grid.S[Ngrid - 1]};
    for (int r = 0; r < s.regular_count; ++r) {
        int k = s.regular[r];
        double focal = list.lenses[k].focal;
        double2 v = blur_figure(ends, s.dist[k], focal, s.fnum[k], s.dist_less_focal[k], grid.coc);
        s.x[r] = v[0];
        s.y[r] = v[1];
    }
    prune(s.regular_count, s.x, s.y, s.kept, s.order);
    s.row_kept_count = 0;
    for (int r = 0; r < s.regular_count; ++r) {
        if (!s.kept[r]) continue;
        int q = s.row_kept_count++;
        s.row_kept[q] = s.regular[r];
        s.end_figure[q][0] = s.x[r];
        s.end_figure[q][Nstretch] = s.y[r];
    }
    for (int q = 0; q < s.row_kept_count; ++q) {
        int k = s.row_kept[q];
        for (int e = 1; e < Nstretch; ++e) {
            s.end_figure[q][e] = blur_figure(grid.S[stretch_end(e)], s.dist[k], list.lenses[k].focal,
                                             s.fnum[k], s.dist_less_focal[k], grid.coc);
        }
    }
}

// The lenses to evaluate in stretch `st`, in table order: the row's
// survivors that the stretch's ends do not prune, and the `always` ones.
int stretch_candidates(Scratch& s, int st) {
    for (int q = 0; q < s.row_kept_count; ++q) {
        s.x[q] = s.end_figure[q][st];
        s.y[q] = s.end_figure[q][st + 1];
    }
    prune(s.row_kept_count, s.x, s.y, s.kept, s.order);
    int count = 0, a = 0;
    for (int q = 0; q < s.row_kept_count; ++q) {
        if (!s.kept[q]) continue;
        int k = s.row_kept[q];
        for (; a < s.always_count && s.always[a] < k; ++a) s.candidates[count++] = s.always[a];
        s.candidates[count++] = k;
    }
    for (; a < s.always_count; ++a) s.candidates[count++] = s.always[a];
    return count;
}

// Every lens of the row that may matter, stretch by stretch, and the five
// maps of the row's cells; with_runner_up also the runner-up's number.
template <bool with_runner_up>
void evaluate_row(const Grid& grid, int i, Scratch& s) {
    const LensList& list = *grid.list;
    Maps& maps = *grid.maps;
    evaluate_lenses(grid, i, s);
    prune_row(grid, s);
    for (int st = 0; st < Nstretch; ++st) {
        const int j0 = st * stretch_cols;
        int count = stretch_candidates(s, st);
        for (int c = 0; c < count; ++c) {
            int k = s.candidates[c];
            double* out = s.figures[c];
            if (!s.gives_DOF_min[k]) {
                for (int jj = 0; jj < stretch_lanes; ++jj) out[jj] = -1;
                continue;
            }
            const double dist = s.dist[k], focal = list.lenses[k].focal, fnum = s.fnum[k];
            const double dist_less_focal = s.dist_less_focal[k], coc = grid.coc;
            const double* S = grid.S + j0;
            for (int jj = 0; jj < stretch_lanes; jj += 2) {
                double2 S2;
                std::memcpy(&S2, S + jj, sizeof S2);
                double2 v = blur_figure(S2, dist, focal, fnum, dist_less_focal, coc);
                std::memcpy(out + jj, &v, sizeof v);
            }
        }
        for (int jj = 0; jj < stretch_cols; ++jj) {
            // Strict comparisons from -2, as the ranking passes make them:
            // the first of equal figures stays best, an equal one later is
            // the second, and a figure that is not a number is never taken.
            double best = -2, second = -2;
            int taken = -1, second_taken = -1;
            for (int c = 0; c < count; ++c) {
                double v = s.figures[c][jj];
                if (v > best) {
                    second = best;
                    best = v;
                    if constexpr (with_runner_up) second_taken = taken;
                    taken = c;
                } else if (v > second) {
                    second = v;
                    if constexpr (with_runner_up) second_taken = c;
                }
            }
            int j = j0 + jj;
            if constexpr (with_runner_up) {
                grid.runner_up->runner_up_map[i][j] = second > 0 ? list.lenses[s.candidates[second_taken]].number : -1;
            }
            if (taken < 0) {
                // No figure at all: lens 0 with nothing to show.
                maps.id_map[i][j] = list.lenses[0].number;
                maps.bokeh_map[i][j] = -1;
                maps.apert_map[i][j] = -1;
                maps.dist_map[i][j] = -1;
                maps.advantage_map[i][j] = -1;
                continue;
            }
            int k = s.candidates[taken];
            maps.id_map[i][j] = list.lenses[k].number;
            maps.bokeh_map[i][j] = static_cast<float>(best);
            maps.apert_map[i][j] = static_cast<float>(s.fnum[k]);
            maps.dist_map[i][j] = static_cast<float>(s.dist[k]);
            // The second pass sees the best lens again at -1; only a
            // positive second figure gives an advantage.
            maps.advantage_map[i][j] = second > 0 ? static_cast<float>(best / second) : -1.0f;
        }
    }
}

}  // namespace

namespace {

void evaluate(double DOF_min, const LensList& list, Maps& maps, RunnerUpMap* runner_up) {
    // About 350 kB together: static storage, not the stack.
    static Grid grid;
    static Scratch scratch;
    grid.DOF_min = DOF_min;
    grid.coc = coc_of(list.crop_factor);
    grid.frame_height = frame_height_of(list.crop_factor);
    grid.list = &list;
    grid.maps = &maps;
    grid.runner_up = runner_up;
    for (int j = 0; j < Ngrid; ++j) grid.S[j] = S_of_col(j);
    grid.S[Ngrid] = grid.S[Ngrid - 1];
    for (int i = 0; i < Ngrid; ++i) {
        if (runner_up != nullptr) {
            evaluate_row<true>(grid, i, scratch);
        } else {
            evaluate_row<false>(grid, i, scratch);
        }
    }
}

}  // namespace

void evaluate_grid(double DOF_min, const LensList& list, Maps& maps) { evaluate(DOF_min, list, maps, nullptr); }

void evaluate_grid(double DOF_min, const LensList& list, Maps& maps, RunnerUpMap& runner_up) {
    evaluate(DOF_min, list, maps, &runner_up);
}
