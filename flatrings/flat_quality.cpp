#include "flatrings/flat_quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The normal equations are summed in extended precision.
long double wide(double x) { return static_cast<long double>(x); }

const double pi = 3.14159265358979323846;
const double ln2 = std::log(2.0);

// One cell's level of one channel, as the fits see it.
struct Observation {
    double y;     // ln of the level
    double w;     // weight: the shot noise of a median of n values of level V has a variance in ln of about 1/(n V)
    double x, up, r;  // mean position and r of its values
    unsigned ring, channel;
    bool used = true;  // false: left out of the fit as an outlier
};

std::vector<Observation> observations(const PolarLevels& grid) {
    std::vector<Observation> out;
    for (unsigned ring = 0; ring < polar_rings; ++ring)
        for (unsigned sector = 0; sector < grid.geometry.sectors; ++sector) {
            const PolarCell& cell = grid.at(ring, sector);
            for (unsigned c = 0; c < channel_count; ++c) {
                if (cell.used(c) < min_cell_values || !(cell.level[c] > 0) || !(cell.r_mean > 0)) continue;
                const double n = static_cast<double>(cell.used(c));
                out.push_back({std::log(cell.level[c]), n * cell.level[c], cell.x_mean, cell.y_mean, cell.r_mean, ring, c});
            }
        }
    // Relative weights only: scaled to a mean of one.
    double sum = 0;
    for (const Observation& o : out) sum += o.w;
    for (Observation& o : out) o.w *= static_cast<double>(out.size()) / sum;
    return out;
}

// A channel's radial profile: free at a knot for each polar ring that has
// cells of it (at their mean r), linear between knots and beyond the last
// ones.  So a cell's profile is a weighted sum of two knots' values.
struct Profile {
    std::vector<double> r;          // the knots, rising
    std::vector<unsigned> of_ring;  // the knot of each polar ring, or none
    unsigned first_column = 0;      // where its knots sit among the unknowns

    Profile(const std::vector<Observation>& obs, unsigned channel) : of_ring(polar_rings, ~0u) {
        double sum[polar_rings] = {}, weight[polar_rings] = {};
        for (const Observation& o : obs)
            if (o.channel == channel && o.used) {
                sum[o.ring] += o.w * o.r;
                weight[o.ring] += o.w;
            }
        for (unsigned ring = 0; ring < polar_rings; ++ring)
            if (weight[ring] > 0) {
                of_ring[ring] = static_cast<unsigned>(r.size());
                r.push_back(sum[ring] / weight[ring]);
            }
    }
    // The two knots around r (or the nearest two) and their weights.
    void hat(double at, unsigned& a, double& wa, unsigned& b, double& wb) const {
        if (r.size() == 1) {
            a = b = 0;
            wa = 1;
            wb = 0;
            return;
        }
        unsigned k = static_cast<unsigned>(std::upper_bound(r.begin(), r.end(), at) - r.begin());
        k = std::clamp(k, 1u, static_cast<unsigned>(r.size()) - 1);
        a = k - 1;
        b = k;
        wb = (at - r[a]) / (r[b] - r[a]);
        wa = 1 - wb;
    }
};

// Weighted linear least squares by the normal equations, in extended
// precision; rows are sparse.
class LeastSquares {
public:
    explicit LeastSquares(unsigned unknowns) : n_(unknowns), a_(std::size_t{unknowns} * unknowns, 0), b_(unknowns, 0) {}

    void add(const std::vector<std::pair<unsigned, double>>& row, double y, double w) {
        for (const auto& [i, vi] : row) {
            b_[i] += wide(w) * wide(vi) * wide(y);
            for (const auto& [j, vj] : row) a_[std::size_t{i} * n_ + j] += wide(w) * wide(vi) * wide(vj);
        }
    }

    // The solution and the inverse of the normal matrix, by Cholesky;
    // false when the matrix is not positive definite (an unknown the rows
    // do not determine).
    bool solve(std::vector<double>& x, std::vector<double>& inverse) const {
        std::vector<long double> l(a_.size(), 0);
        for (unsigned j = 0; j < n_; ++j) {
            long double d = a_[std::size_t{j} * n_ + j];
            for (unsigned k = 0; k < j; ++k) d -= l[std::size_t{j} * n_ + k] * l[std::size_t{j} * n_ + k];
            if (!(d > 1e-12L * (a_[std::size_t{j} * n_ + j] + 1e-300L))) return false;
            l[std::size_t{j} * n_ + j] = std::sqrt(d);
            for (unsigned i = j + 1; i < n_; ++i) {
                long double s = a_[std::size_t{i} * n_ + j];
                for (unsigned k = 0; k < j; ++k) s -= l[std::size_t{i} * n_ + k] * l[std::size_t{j} * n_ + k];
                l[std::size_t{i} * n_ + j] = s / l[std::size_t{j} * n_ + j];
            }
        }
        // Columns of the inverse, one unit vector at a time, and the
        // solution beside them.
        auto back = [&](std::vector<long double> v) {
            for (unsigned i = 0; i < n_; ++i) {
                for (unsigned k = 0; k < i; ++k) v[i] -= l[std::size_t{i} * n_ + k] * v[k];
                v[i] /= l[std::size_t{i} * n_ + i];
            }
            for (unsigned i = n_; i-- > 0;) {
                for (unsigned k = i + 1; k < n_; ++k) v[i] -= l[std::size_t{k} * n_ + i] * v[k];
                v[i] /= l[std::size_t{i} * n_ + i];
            }
            return v;
        };
        const std::vector<long double> sol = back(b_);
        x.assign(sol.begin(), sol.end());
        inverse.assign(std::size_t{n_} * n_, 0);
        for (unsigned j = 0; j < n_; ++j) {
            std::vector<long double> e(n_, 0);
            e[j] = 1;
            const std::vector<long double> col = back(e);
            for (unsigned i = 0; i < n_; ++i) inverse[std::size_t{i} * n_ + j] = static_cast<double>(col[i]);
        }
        return true;
    }

private:
    unsigned n_;
    std::vector<long double> a_, b_;
};

// A model of the log levels of one or two grids: each image's profiles,
// then a few unknowns shared by all cells, each cell's coefficients for
// them given by `extra`.
struct Model {
    std::vector<const std::vector<Observation>*> images;
    std::vector<std::array<Profile, channel_count>> profiles;
    unsigned extras = 0;
    unsigned unknowns = 0;

    template <class Extra>
    std::vector<std::pair<unsigned, double>> row(unsigned image, const Observation& o, Extra&& extra) const {
        std::vector<std::pair<unsigned, double>> out;
        const Profile& p = profiles[image][o.channel];
        unsigned a, b;
        double wa, wb;
        p.hat(o.r, a, wa, b, wb);
        out.push_back({p.first_column + a, wa});
        if (b != a) out.push_back({p.first_column + b, wb});
        double coef[4] = {};
        extra(image, o, coef);
        for (unsigned k = 0; k < extras; ++k) out.push_back({unknowns - extras + k, coef[k]});
        return out;
    }
};

struct Solution {
    bool ok = false;
    std::vector<double> x, covariance;  // covariance scaled by the residual variance
    std::vector<std::vector<double>> residual;  // by image, by observation
    unsigned fitted = 0;
};

// Fits the model, then again without the cells that lie far off it (a
// spot on the target must not tilt the plane), and keeps every cell's
// residual against the second fit.
template <class Extra>
Solution fit(std::vector<std::vector<Observation>>& obs, unsigned extras, Extra&& extra) {
    Solution s;
    for (int round = 0; round < 2; ++round) {
        Model m;
        m.extras = extras;
        for (auto& image : obs) {
            m.images.push_back(&image);
            m.profiles.push_back({Profile(image, 0), Profile(image, 1), Profile(image, 2)});
        }
        unsigned column = 0;
        for (auto& channels : m.profiles)
            for (Profile& p : channels) {
                p.first_column = column;
                column += static_cast<unsigned>(p.r.size());
            }
        m.unknowns = column + extras;
        LeastSquares ls(m.unknowns);
        unsigned rows = 0;
        for (unsigned i = 0; i < obs.size(); ++i)
            for (const Observation& o : obs[i])
                if (o.used) {
                    ls.add(m.row(i, o, extra), o.y, o.w);
                    ++rows;
                }
        if (rows < m.unknowns + 3 || !ls.solve(s.x, s.covariance)) return Solution{};
        s.residual.assign(obs.size(), {});
        double chi2 = 0;
        std::vector<double> spread;
        for (unsigned i = 0; i < obs.size(); ++i)
            for (const Observation& o : obs[i]) {
                double predicted = 0;
                bool known = true;
                const Profile& p = m.profiles[i][o.channel];
                if (p.r.empty()) known = false;
                if (known)
                    for (const auto& [k, v] : m.row(i, o, extra)) predicted += v * s.x[k];
                const double e = known ? o.y - predicted : std::numeric_limits<double>::quiet_NaN();
                s.residual[i].push_back(e);
                if (o.used) {
                    chi2 += o.w * e * e;
                    spread.push_back(std::fabs(e) * std::sqrt(o.w));
                }
            }
        const double variance = chi2 / (rows - m.unknowns);
        for (double& v : s.covariance) v *= variance;
        s.fitted = rows;
        s.ok = true;
        if (round == 1) break;
        // Far off: more than five robust standard deviations, and more
        // than half a percent.
        std::nth_element(spread.begin(), spread.begin() + spread.size() / 2, spread.end());
        const double sigma = 1.4826 * spread[spread.size() / 2];
        bool any = false;
        for (unsigned i = 0; i < obs.size(); ++i)
            for (unsigned k = 0; k < obs[i].size(); ++k) {
                Observation& o = obs[i][k];
                const double e = std::fabs(s.residual[i][k]);
                if (o.used && e * std::sqrt(o.w) > 5 * sigma && e > 0.005) {
                    o.used = false;
                    any = true;
                }
            }
        if (!any) break;
    }
    return s;
}

double degrees(double radians) {
    double d = radians * 180 / pi;
    if (d < 0) d += 360;
    return d >= 360 ? d - 360 : d;
}

// A slope from two unknowns (ln per half diagonal along x and towards the
// top) and their covariance.
Slope slope_of(double gx, double gy, double cxx, double cxy, double cyy) {
    Slope s;
    const double g = std::hypot(gx, gy);
    s.ev = g / ln2;
    s.toward = degrees(std::atan2(gy, gx));
    if (g > 0) {
        const double ux = gx / g, uy = gy / g;
        s.ev_se = std::sqrt(std::max(0.0, ux * ux * cxx + 2 * ux * uy * cxy + uy * uy * cyy)) / ln2;
        const double across = std::sqrt(std::max(0.0, uy * uy * cxx - 2 * ux * uy * cxy + ux * ux * cyy));
        s.toward_se = std::min(180.0, degrees(across / g));
    } else {
        s.ev_se = std::sqrt(std::max(0.0, (cxx + cyy) / 2)) / ln2;
        s.toward_se = 180;
    }
    return s;
}

// The slope of a channel's radial profile over r, from a smooth even
// polynomial through its knots: ln V = a0 + a1 r^2 + a2 r^4 + a3 r^6,
// whose derivative over r, 2 a1 + 4 a2 r^2 + 6 a3 r^4, is what a shift of
// the centre multiplies.
struct ProfileSlope {
    double a1 = 0, a2 = 0, a3 = 0;
    double over_r(double r) const { return 2 * a1 + 4 * a2 * r * r + 6 * a3 * r * r * r * r; }
};

ProfileSlope smooth_slope(const std::vector<double>& knots_r, const std::vector<double>& knots_y) {
    ProfileSlope p;
    const unsigned terms = knots_r.size() >= 6 ? 4 : knots_r.size() >= 3 ? 2 : 0;
    if (terms == 0) return p;
    LeastSquares ls(terms);
    for (std::size_t k = 0; k < knots_r.size(); ++k) {
        const double r2 = knots_r[k] * knots_r[k];
        std::vector<std::pair<unsigned, double>> row = {{0, 1.0}, {1, r2}};
        if (terms == 4) {
            row.push_back({2, r2 * r2});
            row.push_back({3, r2 * r2 * r2});
        }
        ls.add(row, knots_y[k], 1);
    }
    std::vector<double> x, inverse;
    if (!ls.solve(x, inverse)) return p;
    p.a1 = x[1];
    if (terms == 4) {
        p.a2 = x[2];
        p.a3 = x[3];
    }
    return p;
}

}  // namespace

ImageQuality assess_image(const PolarLevels& grid) {
    ImageQuality q;
    std::vector<std::vector<Observation>> obs = {observations(grid)};
    const Solution s = fit(obs, 2, [](unsigned, const Observation& o, double* coef) {
        coef[0] = o.x;
        coef[1] = o.up;
    });
    if (!s.ok) return q;
    q.measured = true;
    q.cells = s.fitted;
    const std::size_t n = s.x.size(), gx = n - 2, gy = n - 1;
    q.planar = slope_of(s.x[gx], s.x[gy], s.covariance[gx * n + gx], s.covariance[gx * n + gy], s.covariance[gy * n + gy]);
    for (std::size_t k = 0; k < obs[0].size(); ++k) {
        const Observation& o = obs[0][k];
        const double e = std::fabs(s.residual[0][k]) / ln2;
        if (o.r <= asymmetry_reach && e > q.asymmetry_ev) {
            q.asymmetry_ev = e;
            q.asymmetry_r = o.r;
            q.asymmetry_toward = degrees(std::atan2(o.up, o.x));
            q.asymmetry_channel = o.channel;
        }
    }
    return q;
}

PairQuality assess_pair(const PolarLevels& first, const PolarLevels& second) {
    PairQuality q;
    std::vector<std::vector<Observation>> obs = {observations(first), observations(second)};
    // Each channel's profile slope, from the knots of both images alone.
    ProfileSlope slope[channel_count];
    {
        std::vector<std::vector<Observation>> alone[2] = {{obs[0]}, {obs[1]}};
        std::vector<double> r[channel_count], y[channel_count];
        for (auto& image : alone) {
            const Solution s = fit(image, 2, [](unsigned, const Observation& o, double* coef) {
                coef[0] = o.x;
                coef[1] = o.up;
            });
            if (!s.ok) return q;
            unsigned column = 0;
            for (unsigned c = 0; c < channel_count; ++c) {
                const Profile p(image[0], c);
                for (std::size_t k = 0; k < p.r.size(); ++k) {
                    r[c].push_back(p.r[k]);
                    y[c].push_back(s.x[column + k]);
                }
                column += static_cast<unsigned>(p.r.size());
            }
        }
        for (unsigned c = 0; c < channel_count; ++c) slope[c] = smooth_slope(r[c], y[c]);
    }
    // Decentring by c moves ln V(|p|) by -f'(r) (p/r).c; the light
    // gradient L adds L.p in the first image and -L.p in the second.
    const Solution s = fit(obs, 4, [&](unsigned image, const Observation& o, double* coef) {
        const double k = -slope[o.channel].over_r(o.r);
        coef[0] = k * o.x;
        coef[1] = k * o.up;
        coef[2] = image == 0 ? o.x : -o.x;
        coef[3] = image == 0 ? o.up : -o.up;
    });
    if (!s.ok) return q;
    q.measured = true;
    const std::size_t n = s.x.size(), cx = n - 4, cy = n - 3, lx = n - 2, ly = n - 1;
    auto cov = [&](std::size_t i, std::size_t j) { return s.covariance[i * n + j]; };
    q.gradient = slope_of(s.x[lx], s.x[ly], cov(lx, lx), cov(lx, ly), cov(ly, ly));
    const PolarGeometry& g = first.geometry;
    const Slope offset = slope_of(s.x[cx], s.x[cy], cov(cx, cx), cov(cx, cy), cov(cy, cy));
    // slope_of() gives magnitudes in EV; the offset is in half diagonals.
    q.offset_share = offset.ev * ln2;
    q.offset_share_se = offset.ev_se * ln2;
    q.offset_toward = offset.toward;
    q.offset_px = q.offset_share * g.half_diagonal;
    q.offset_px_se = q.offset_share_se * g.half_diagonal;
    q.centre_x = g.cx + s.x[cx] * g.half_diagonal;
    q.centre_y = g.cy - s.x[cy] * g.half_diagonal;
    return q;
}
