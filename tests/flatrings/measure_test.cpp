// The scan against a plain count of every pixel: each pixel's ring from
// ring_of and its cell from polar_ring_of and sector_of, each group's
// values sorted, the median read the same way.  Narrow rings take the
// scan's site-by-site path, wide ones its runs; a small key budget forces
// bands to split and single groups through the histogram passes; threads
// must not change a bit.
#include "flatrings/measure.h"
#include "flatrings/run_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What a group (a ring or a cell) must hold.
struct Expected {
    std::uint64_t sites[channel_count] = {}, clipped[channel_count] = {};
    double level[channel_count];
    double r_mean, x_mean, y_mean;
};

// The interpolated median of integer keys, read off the sorted keys.
double median_level(std::vector<std::uint32_t> keys, const Picture& p) {
    std::sort(keys.begin(), keys.end());
    const std::uint64_t n = keys.size();
    // The first key whose cumulative count reaches half.
    std::uint32_t key = keys[(n + 1) / 2 - 1];
    auto below = static_cast<std::uint64_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    auto count = static_cast<std::uint64_t>(std::upper_bound(keys.begin(), keys.end(), key) - keys.begin()) - below;
    double m = key - 0.5 + (static_cast<double>(n) / 2 - static_cast<double>(below)) / static_cast<double>(count);
    return (m - p.key_zero) / p.key_scale;
}

// Every value of the picture into the group `group_of` gives its pixel
// (or none, at `groups`).
template <class GroupOf>
std::vector<Expected> count_every_pixel(const Picture& p, const RingGeometry& g, unsigned groups, GroupOf group_of) {
    std::vector<std::vector<std::uint32_t>> keys(std::size_t{groups} * channel_count);
    std::vector<double> r_sum(groups, 0), x_sum(groups, 0), y_sum(groups, 0);
    std::vector<Expected> out(groups);
    for (unsigned row = 0; row < p.height; ++row)
        for (unsigned col = 0; col < p.width; ++col) {
            const unsigned k = group_of(row, col);
            if (k == groups) continue;
            for (unsigned s = 0; s < p.samples; ++s) {
                std::size_t i = std::size_t{row} * p.stride + std::size_t{col} * p.samples + s;
                unsigned c = p.samples == 1 ? p.channel[row % p.period][col % p.period] : s;
                ++out[k].sites[c];
                std::uint32_t key;
                if (p.f32) {
                    if (!(p.f32[i] < 1.0f)) {
                        ++out[k].clipped[c];
                        continue;
                    }
                    key = static_cast<std::uint32_t>(std::max(0.0, double{p.f32[i]} * p.key_scale + p.key_zero + 0.5));
                } else {
                    if (p.u16[i] >= p.clip) {
                        ++out[k].clipped[c];
                        continue;
                    }
                    key = p.u16[i] + (p.samples == 1 ? p.shift[row % p.period][col % p.period] : 0);
                }
                keys[std::size_t{k} * channel_count + c].push_back(key);
                r_sum[k] += site_r(g, row, col);
                x_sum[k] += (col + 0.5 - g.cx) / g.half_diagonal;
                y_sum[k] -= (row + 0.5 - g.cy) / g.half_diagonal;
            }
        }
    for (unsigned k = 0; k < groups; ++k) {
        std::uint64_t used = 0;
        for (unsigned c = 0; c < channel_count; ++c) {
            auto& v = keys[std::size_t{k} * channel_count + c];
            used += v.size();
            out[k].level[c] = v.empty() ? std::nan("") : median_level(v, p);
        }
        const double n = static_cast<double>(used);
        out[k].r_mean = used ? r_sum[k] / n : std::nan("");
        out[k].x_mean = used ? x_sum[k] / n : std::nan("");
        out[k].y_mean = used ? y_sum[k] / n : std::nan("");
    }
    return out;
}

std::vector<Expected> count_rings(const Picture& p, const RingGeometry& g) {
    return count_every_pixel(p, g, g.rings, [&](unsigned row, unsigned col) { return ring_of(g, row, col); });
}

std::vector<Expected> count_cells(const Picture& p, const PolarGeometry& pg) {
    const RingGeometry g{polar_rings, pg.cx, pg.cy, pg.half_diagonal};
    const unsigned cells = polar_rings * pg.sectors;
    return count_every_pixel(p, g, cells, [&](unsigned row, unsigned col) {
        const unsigned ring = polar_ring_of(pg, row, col);
        return ring == polar_rings ? cells : ring * pg.sectors + sector_of(pg, row, col);
    });
}

// Levels to the last bit (they come from the same integer counts); mean
// positions within the single-precision distances of the scan.
template <class Got>
void expect_group(const Got& got, const Expected& want) {
    for (unsigned c = 0; c < channel_count; ++c) {
        ASSERT_EQ(got.sites[c], want.sites[c]) << channel_names[c];
        ASSERT_EQ(got.clipped[c], want.clipped[c]) << channel_names[c];
        if (std::isnan(want.level[c]))
            EXPECT_TRUE(std::isnan(got.level[c]));
        else
            EXPECT_DOUBLE_EQ(got.level[c], want.level[c]) << channel_names[c];
    }
    if (std::isnan(want.r_mean))
        EXPECT_TRUE(std::isnan(got.r_mean));
    else
        EXPECT_NEAR(got.r_mean, want.r_mean, 1e-7);
}

void expect_rings(const std::vector<RingLevels>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("ring " + std::to_string(k));
        expect_group(got[k], want[k]);
    }
}

void expect_cells(const PolarLevels& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.cells.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("cell " + std::to_string(k / got.geometry.sectors) + "," + std::to_string(k % got.geometry.sectors));
        expect_group(got.cells[k], want[k]);
        if (!std::isnan(want[k].x_mean)) {
            EXPECT_NEAR(got.cells[k].x_mean, want[k].x_mean, 1e-9);
            EXPECT_NEAR(got.cells[k].y_mean, want[k].y_mean, 1e-9);
        }
    }
}

// An RGGB sensor of 12 bits with a different black on each site of the
// pattern, noisy levels that fall across the frame and a sprinkling of
// clipped sites.
struct BayerField {
    std::vector<std::uint16_t> sites;
    Picture p;
    BayerField(unsigned width, unsigned height, unsigned seed) : sites(std::size_t{width} * height) {
        p.width = width;
        p.height = height;
        p.stride = width;
        p.period = 2;
        const std::uint32_t black[2][2] = {{256, 250}, {262, 270}};
        const std::uint8_t cfa[2][2] = {{0, 1}, {1, 2}};
        for (unsigned i = 0; i < 2; ++i)
            for (unsigned j = 0; j < 2; ++j) {
                p.channel[i][j] = cfa[i][j];
                p.shift[i][j] = 270 - black[i][j];
            }
        p.clip = 4095;
        p.key_bits = 13;
        p.key_zero = 270;
        std::mt19937 draw(seed);
        std::normal_distribution<double> noise(0, 30);
        for (unsigned row = 0; row < height; ++row)
            for (unsigned col = 0; col < width; ++col) {
                double level = black[row % 2][col % 2] + 1500 - 1200.0 * col / width + noise(draw);
                if (draw() % 97 == 0) level = 4095;
                sites[std::size_t{row} * width + col] = static_cast<std::uint16_t>(std::clamp(level, 0.0, 4095.0));
            }
        p.u16 = sites.data();
    }
};

// Float levels of an RGB image, with clipped values and not a number.
struct FloatField {
    std::vector<float> values;
    Picture p;
    FloatField(unsigned width, unsigned height) : values(std::size_t{width} * height * 3) {
        std::mt19937 draw(11);
        std::uniform_real_distribution<float> level(-0.01f, 0.6f);
        for (float& v : values) v = draw() % 50 == 0 ? 1.0f : level(draw);
        values[5] = NAN;  // not a number counts as clipped
        p.width = width;
        p.height = height;
        p.samples = 3;
        p.stride = std::size_t{width} * 3;
        p.f32 = values.data();
        p.key_bits = 23;
        p.key_zero = 65536;
        p.key_scale = 4194304;
    }
};

TEST(MeasureRings, MatchesACountOfEveryPixel) {
    const BayerField f(97, 61, 3);
    const struct {
        unsigned rings;
        double cx, cy;
    } cases[] = {
        {7, 97 / 2.0, 61 / 2.0},
        {100, 97 / 2.0, 61 / 2.0},
        {100, 10.25, 50},    // off centre: rings cut by the edges, pixels beyond r = 1 left out
        {9999, 48.5, 30.5},  // rings much narrower than a pixel, site by site
        {3, 0, 0},           // the centre on a corner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rings) + " rings about " + std::to_string(c.cx) + "," + std::to_string(c.cy));
        RingGeometry g = rings_about(97, 61, c.rings, c.cx, c.cy);
        expect_rings(measure_rings(f.p, g, 1), count_rings(f.p, g));
    }
}

// The counts the issue of ring-count independence is about, on a frame
// large enough that most of 9999 rings hold 64 values of each channel.
TEST(MeasureRings, OneHundredAndNineThousandRingsOfALargeFrame) {
    const BayerField f(1536, 1024, 9);
    for (unsigned rings : {1u, 100u, 9999u}) {
        SCOPED_TRACE(std::to_string(rings) + " rings");
        RingGeometry g = centred_rings(1536, 1024, rings);
        expect_rings(measure_rings(f.p, g, 3), count_rings(f.p, g));
    }
}

TEST(MeasureRings, FloatLevelsOfAnRgbImage) {
    const FloatField f(50, 40);
    for (unsigned rings : {5u, 200u}) {
        RingGeometry g = centred_rings(50, 40, rings);
        expect_rings(measure_rings(f.p, g, 2), count_rings(f.p, g));
    }
}

TEST(PolarGrid, MatchesACountOfEveryPixel) {
    const BayerField bayer(97, 61, 4);
    const FloatField rgb(50, 40);
    const struct {
        const Picture* p;
        unsigned sectors, rings;
        double cx, cy;
    } cases[] = {
        {&bayer.p, 8, 50, 97 / 2.0, 61 / 2.0},
        {&bayer.p, 4, 50, 97 / 2.0, 61 / 2.0},
        {&bayer.p, 32, 50, 97 / 2.0, 61 / 2.0},
        {&bayer.p, 7, 50, 30.5, 20},  // odd sectors about a pixel centre: rows and columns through it
        {&bayer.p, 8, 2000, 97 / 2.0, 61 / 2.0},  // narrow rings: the cells keep copies of their keys
        {&rgb.p, 8, 50, 25, 20},
        {&rgb.p, 8, 1000, 25, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " + std::to_string(c.rings) + " rings about " +
                     std::to_string(c.cx) + "," + std::to_string(c.cy));
        const PolarGeometry pg = polar_grid_about(c.p->width, c.p->height, c.sectors, c.cx, c.cy);
        const RingGeometry g = rings_about(c.p->width, c.p->height, c.rings, c.cx, c.cy);
        const Measurement m = measure(*c.p, &g, &pg, 2);
        expect_cells(m.polar, count_cells(*c.p, pg));
        expect_rings(m.rings, count_rings(*c.p, g));
    }
}

// A budget too small for any band: bands split down to single rings and
// cells, and groups too large even alone are counted by histograms.  The
// result must be the same to the bit.
TEST(Measure, NeitherBudgetNorThreadsChangeABit) {
    const BayerField bayer(640, 480, 5);
    const FloatField rgb(160, 120);
    for (const Picture* p : {&bayer.p, &rgb.p}) {
        for (unsigned rings : {2u, 100u, 3000u}) {
            SCOPED_TRACE(std::to_string(rings) + " rings, " + (p->f32 ? "float" : "raw"));
            const RingGeometry g = centred_rings(p->width, p->height, rings);
            const PolarGeometry pg = polar_grid_about(p->width, p->height, 8, g.cx, g.cy);
            const Measurement one = measure(*p, &g, &pg, 1);
            for (const auto& [threads, budget] : {std::pair{5u, default_key_budget}, std::pair{1u, std::size_t{20000}},
                                                  std::pair{4u, std::size_t{3000}}}) {
                const Measurement other = measure(*p, &g, &pg, threads, budget);
                ASSERT_EQ(other.rings.size(), one.rings.size());
                ASSERT_EQ(std::memcmp(other.rings.data(), one.rings.data(), one.rings.size() * sizeof(RingLevels)), 0)
                    << threads << " threads, budget " << budget;
                ASSERT_EQ(std::memcmp(other.polar.cells.data(), one.polar.cells.data(),
                                      one.polar.cells.size() * sizeof(PolarCell)),
                          0)
                    << threads << " threads, budget " << budget;
            }
        }
    }
}

TEST(RingOf, CornersLieOnTheUnitCircle) {
    RingGeometry g = centred_rings(600, 400, 100);
    EXPECT_EQ(ring_of(g, 200, 300), 0u);
    EXPECT_EQ(ring_of(g, 0, 0), 99u);  // the corner pixel's centre lies just inside r = 1
    g = rings_about(600, 400, 100, 0, 0);
    EXPECT_EQ(ring_of(g, 0, 0), 0u);
    EXPECT_EQ(ring_of(g, 399, 599), 100u);  // beyond r = 1: in no ring
}

// Sector 0 starts to the right of the centre and sectors run
// counter-clockwise as the picture is seen: towards its top first.
TEST(SectorOf, CountsCounterClockwiseFromTheRight) {
    const PolarGeometry g = polar_grid_about(101, 101, 8, 50.5, 50.5);  // the centre on pixel (50, 50)'s centre
    const struct {
        unsigned row, col, sector;
    } cases[] = {
        {50, 90, 0},  // right, on the edge at 0 degrees
        {49, 90, 0},  // just above it
        {51, 90, 7},  // just below it
        {10, 90, 1},  // up and right, 45 degrees
        {10, 50, 2},  // straight up, on the edge at 90 degrees
        {10, 10, 3},  // up and left
        {50, 10, 4},  // left, on the edge at 180 degrees
        {90, 10, 5},  // down and left
        {90, 50, 6},  // straight down
        {90, 90, 7},  // down and right
        {50, 50, 0},  // the centre itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(sector_of(g, c.row, c.col), c.sector) << "row " << c.row << " col " << c.col;
}

TEST(RunDistance, SumsTheDistancesOfARun) {
    const struct {
        double x;
        unsigned n;
        double dy;
    } cases[] = {
        {0.5, 3000, 0.5},      // along the row through the centre, from it outwards
        {-2999.5, 6000, 0.5},  // across the whole row, both halves
        {-40.25, 80, 3.5},     // close by the centre, both sides
        {1200.5, 36, 900.5},   // a ring's run at 100 rings
        {3.5, 700, 1999.5},    // near the top of a circle, where the row is its tangent
        {-0.5, 1, 0},          // one pixel
        {10, 0, 5},            // none
    };
    for (const auto& c : cases) {
        long double sum = 0;
        for (unsigned i = 0; i < c.n; ++i) sum += std::hypot(static_cast<long double>(c.x + i), static_cast<long double>(c.dy));
        const double got = run_distance(c.x, c.n, c.dy);
        EXPECT_NEAR(got, static_cast<double>(sum), 1e-10 * static_cast<double>(sum) + 1e-12)
            << c.x << " " << c.n << " " << c.dy;
    }
}

}  // namespace
