// The ring scan against a plain count of every pixel: each pixel's ring
// from ring_of, each ring's values sorted, the median read the same way.
// Many rings force the radix selection through several passes; threads
// must not change a bit.
#include "flatrings/rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

namespace {

// What a ring should hold. sites counts clipped sites too, while level and r_mean come from the
// unclipped ones alone and are NaN where there are none.
struct Expected {
    std::uint64_t sites[channel_count] = {}, clipped[channel_count] = {};
    double level[channel_count];
    double r_mean;
};

// The interpolated median of integer keys, read off the sorted keys.
double median_level(std::vector<std::uint32_t> keys, const Picture& p) {
    std::sort(keys.begin(), keys.end());
    // n must not be zero, or the index below would wrap around; count_every_pixel gives empty
    // lists NaN instead of calling this.
    const std::uint64_t n = keys.size();
    // The first key whose cumulative count reaches half.
    std::uint64_t i = (n + 1) / 2 - 1;
    std::uint32_t key = keys[i];
    auto below = static_cast<std::uint64_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    auto count = static_cast<std::uint64_t>(std::upper_bound(keys.begin(), keys.end(), key) - keys.begin()) - below;
    // Spreads the sites of one key evenly over key - 0.5 to key + 0.5 and finds where half of all
    // sites is reached. Keys 10, 11, 11, 11 give key 11, below 1, count 3: 10.5 + (2 - 1) / 3 =
    // 10.83.
    double m = key - 0.5 + (static_cast<double>(n) / 2 - static_cast<double>(below)) / static_cast<double>(count);
    return (m - p.key_zero) / p.key_scale;
}

std::vector<Expected> count_every_pixel(const Picture& p, const RingGeometry& g) {
    // One list for each ring and channel, with channel c of ring k at k * channel_count + c.
    std::vector<std::vector<std::uint32_t>> keys(std::size_t{g.rings} * channel_count);
    std::vector<double> r_sum(g.rings, 0);
    std::vector<Expected> out(g.rings);
    for (unsigned row = 0; row < p.height; ++row)
        for (unsigned col = 0; col < p.width; ++col) {
            // ring_of returns g.rings for a pixel that lies in no ring.
            unsigned k = ring_of(g, row, col);
            if (k == g.rings) continue;
            double r = std::hypot(col + 0.5 - g.cx, row + 0.5 - g.cy) / g.half_diagonal;
            for (unsigned s = 0; s < p.samples; ++s) {
                std::size_t i = std::size_t{row} * p.stride + std::size_t{col} * p.samples + s;
                unsigned c = p.samples == 1 ? p.channel[row % p.period][col % p.period] : s;
                // Counted before the clipping test, so sites includes the clipped ones.
                ++out[k].sites[c];
                std::uint32_t key;
                if (p.f32) {
                    // Written as a negated comparison so that NaN, which is not below 1, is
                    // clipped too.
                    if (!(p.f32[i] < 1.0f)) {
                        ++out[k].clipped[c];
                        continue;
                    }
                    // Adding 0.5 before the cut to an integer rounds to the nearest key; the
                    // maximum keeps a very negative value from being cast to unsigned.
                    key = static_cast<std::uint32_t>(std::max(0.0, double{p.f32[i]} * p.key_scale + p.key_zero + 0.5));
                } else {
                    // Clipping is judged on the raw value, before the shift moves the black level.
                    if (p.u16[i] >= p.clip) {
                        ++out[k].clipped[c];
                        continue;
                    }
                    key = p.u16[i] + (p.samples == 1 ? p.shift[row % p.period][col % p.period] : 0);
                }
                keys[std::size_t{k} * channel_count + c].push_back(key);
                // Added once for each unclipped sample, not for each pixel, to match the count
                // that r_mean is divided by.
                r_sum[k] += r;
            }
        }
    for (unsigned k = 0; k < g.rings; ++k) {
        std::uint64_t used = 0;
        for (unsigned c = 0; c < channel_count; ++c) {
            auto& v = keys[std::size_t{k} * channel_count + c];
            used += v.size();
            out[k].level[c] = v.empty() ? std::nan("") : median_level(v, p);
        }
        out[k].r_mean = used ? r_sum[k] / static_cast<double>(used) : std::nan("");
    }
    return out;
}

// A failed ASSERT leaves just this function, so the caller goes on to its next case. NaN equals
// nothing, itself included, and therefore needs its own branch.
void expect_same(const std::vector<RingLevels>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("ring " + std::to_string(k));
        for (unsigned c = 0; c < channel_count; ++c) {
            ASSERT_EQ(got[k].sites[c], want[k].sites[c]) << channel_names[c];
            ASSERT_EQ(got[k].clipped[c], want[k].clipped[c]) << channel_names[c];
            if (std::isnan(want[k].level[c]))
                EXPECT_TRUE(std::isnan(got[k].level[c]));
            else
                EXPECT_DOUBLE_EQ(got[k].level[c], want[k].level[c]) << channel_names[c];
        }
        if (std::isnan(want[k].r_mean))
            EXPECT_TRUE(std::isnan(got[k].r_mean));
        else
            EXPECT_NEAR(got[k].r_mean, want[k].r_mean, 1e-8);
    }
}

// An RGGB sensor of 12 bits with a different black on each site of the
// pattern, noisy levels and a sprinkling of clipped sites.
struct BayerField {
    // p.u16 points into this vector, so a copied BayerField would still refer to the sites of the
    // one it was copied from.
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
                // Lifts each site's black to the common 270: the shifts are 14, 20, 8 and 0.
                p.shift[i][j] = 270 - black[i][j];
            }
        p.clip = 4095;
        // The largest unclipped key is 4094 + 20 = 4114, which no longer fits in 12 bits.
        p.key_bits = 13;
        p.key_zero = 270;
        std::mt19937 draw(seed);
        std::normal_distribution<double> noise(0, 30);
        for (unsigned row = 0; row < height; ++row)
            for (unsigned col = 0; col < width; ++col) {
                // The sum before the noise is unsigned, so 2 * col must not exceed black + 1500.
                // At 640 columns the least is 250 + 1500 - 1278 = 472.
                double level = black[row % 2][col % 2] + 1500 - 2 * col + noise(draw);
                if (draw() % 97 == 0) level = 4095;
                sites[std::size_t{row} * width + col] = static_cast<std::uint16_t>(std::clamp(level, 0.0, 4095.0));
            }
        p.u16 = sites.data();
    }
};

// 9999 rings are more than the 97 * 61 = 5917 pixels, so that case also checks many empty rings.
TEST(MeasureRings, MatchesACountOfEveryPixel) {
    const BayerField f(97, 61, 3);
    const struct {
        unsigned rings;
        double cx, cy;
    } cases[] = {
        {7, 97 / 2.0, 61 / 2.0},
        {100, 97 / 2.0, 61 / 2.0},
        {100, 10.25, 50},  // off centre: rings cut by the edges, pixels beyond r = 1 left out
        {9999, 48.5, 30.5},  // many passes of few bits each
        {3, 0, 0},           // the centre on a corner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rings) + " rings about " + std::to_string(c.cx) + "," + std::to_string(c.cy));
        RingGeometry g = rings_about(97, 61, c.rings, c.cx, c.cy);
        expect_same(measure_rings(f.p, g, 1), count_every_pixel(f.p, g));
    }
}

TEST(MeasureRings, ThreadsChangeNothing) {
    const BayerField f(640, 480, 5);
    RingGeometry g = centred_rings(640, 480, 100);
    std::vector<RingLevels> one = measure_rings(f.p, g, 1), many = measure_rings(f.p, g, 5);
    for (std::size_t k = 0; k < one.size(); ++k)
        for (unsigned c = 0; c < channel_count; ++c) {
            EXPECT_EQ(one[k].sites[c], many[k].sites[c]);
            // Compares bits rather than values, so even a difference in the last place fails, and
            // equal NaN patterns pass.
            EXPECT_EQ(std::memcmp(&one[k].level[c], &many[k].level[c], sizeof(double)), 0) << k;
            EXPECT_EQ(std::memcmp(&one[k].r_mean, &many[k].r_mean, sizeof(double)), 0) << k;
        }
}

TEST(MeasureRings, FloatLevelsOfAnRgbImage) {
    const unsigned width = 50, height = 40;
    std::vector<float> values(std::size_t{width} * height * 3);
    std::mt19937 draw(11);
    // Reaches below zero because noise about black does; key_zero leaves room for it: -0.01 *
    // 4194304 + 65536 is still about 23593.
    std::uniform_real_distribution<float> level(-0.01f, 0.6f);
    for (float& v : values) v = draw() % 50 == 0 ? 1.0f : level(draw);
    values[5] = NAN;  // not a number counts as clipped
    Picture p;
    p.width = width;
    p.height = height;
    p.samples = 3;
    // The stride counts samples, not pixels: 150 to a row.
    p.stride = std::size_t{width} * 3;
    p.f32 = values.data();
    // Level 1 would have the key 4194304 + 65536 = 4259840, just over 22 bits.
    p.key_bits = 23;
    p.key_zero = 65536;
    p.key_scale = 4194304;
    for (unsigned rings : {5u, 200u}) {
        RingGeometry g = centred_rings(width, height, rings);
        expect_same(measure_rings(p, g, 2), count_every_pixel(p, g));
    }
}

TEST(RingOf, CornersLieOnTheUnitCircle) {
    RingGeometry g = centred_rings(600, 400, 100);
    // The pixel's centre is 0.5 right of and below the middle, at r of about 0.002.
    EXPECT_EQ(ring_of(g, 200, 300), 0u);
    EXPECT_EQ(ring_of(g, 0, 0), 99u);  // the corner pixel's centre lies just inside r = 1
    g = rings_about(600, 400, 100, 0, 0);
    EXPECT_EQ(ring_of(g, 0, 0), 0u);
    // Here r is about 720.4 / 360.6 = 2: moving the centre does not stretch the rings to the
    // farthest corner.
    EXPECT_EQ(ring_of(g, 399, 599), 100u);  // beyond r = 1: in no ring
}

}  // namespace
