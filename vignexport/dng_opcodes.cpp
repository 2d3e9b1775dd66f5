#include "vignexport/dng_opcodes.h"

#include "common/report.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr std::uint32_t FixVignetteRadial_id = 3;
constexpr std::uint32_t GainMap_id = 9;
constexpr std::uint32_t dng_1_3 = 0x01030000;
// Bit 0 of an opcode's flags marks it optional: a reader that does not know
// it still renders the image, uncorrected, rather than refuse the file.
constexpr std::uint32_t optional = 1;
// GainMap: eight LONGs of area, plane and pitch, two of map points, four
// DOUBLEs of spacing and origin, a LONG of map planes; then the FLOATs.
constexpr std::uint32_t gain_map_fixed_bytes = 10 * 4 + 4 * 8 + 4;
constexpr std::uint32_t fix_vignette_radial_bytes = 7 * 8;
// A grid finer than this on the long side would only follow a curve that
// bends more than any lens does; take it and let the report show the error.
constexpr std::uint32_t cells_max = 256;

// The normalised radius of the pixel a map's relative position (u, v)
// stands for.  darktable 4.2 applies a map's point u to the pixel of
// column u × width of the whole image, whatever the map's own left edge
// (measured: with maps filled for that pixel's centre a flat field comes
// out flat within 0.001 EV; filled for u × width itself, half a pixel
// nearer the top left, it leans by 0.003 EV per 0.006 EV the fall-off
// changes across a pixel).
double radius_at(double u, double v, ImageSize size) {
    double x = (u - 0.5) * size.width + 0.5;
    double y = (v - 0.5) * size.height + 0.5;
    return std::hypot(x, y) / std::hypot(0.5 * size.width, 0.5 * size.height);
}

double interpolate(const GainMap& map, double u, double v) {
    double fv = std::clamp((v - map.origin_v) / map.spacing_v, 0.0, static_cast<double>(map.points_v - 1));
    double fh = std::clamp((u - map.origin_h) / map.spacing_h, 0.0, static_cast<double>(map.points_h - 1));
    std::uint32_t i = std::min(static_cast<std::uint32_t>(fv), map.points_v - 2);
    std::uint32_t j = std::min(static_cast<std::uint32_t>(fh), map.points_h - 2);
    double a = fv - i, b = fh - j;
    auto g = [&](std::uint32_t row, std::uint32_t col) {
        return static_cast<double>(map.gains[row * map.points_h + col]);
    };
    return (1 - a) * ((1 - b) * g(i, j) + b * g(i, j + 1)) + a * ((1 - b) * g(i + 1, j) + b * g(i + 1, j + 1));
}

void fill(GainMap& map, const Curve& curve, ImageSize size) {
    map.gains.resize(static_cast<std::size_t>(map.points_v) * map.points_h);
    for (std::uint32_t i = 0; i < map.points_v; ++i)
        for (std::uint32_t j = 0; j < map.points_h; ++j)
            map.gains[i * map.points_h + j] = static_cast<float>(
                std::exp(-log_v(curve, radius_at(map.origin_h + j * map.spacing_h, map.origin_v + i * map.spacing_v, size))));
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v));
}

void put_double(std::string& out, double v) { put64(out, std::bit_cast<std::uint64_t>(v)); }
void put_float(std::string& out, float v) { put32(out, std::bit_cast<std::uint32_t>(v)); }

void put_header(std::string& out, std::uint32_t id, std::uint32_t bytes) {
    put32(out, id);
    put32(out, dng_1_3);
    put32(out, optional);
    put32(out, bytes);
}


}  // namespace

Deviation gain_map_deviation(const GainMap& map, const Curve& curve, ImageSize size) {
    // Bilinear interpolation errs most inside the cells, at their centres
    // for a smooth surface; a 4 × 4 lattice per cell takes those and the
    // quarter points.
    constexpr int per_cell = 4;
    Deviation worst;
    std::uint32_t rows = (map.points_v - 1) * per_cell, cols = (map.points_h - 1) * per_cell;
    for (std::uint32_t i = 0; i <= rows; ++i) {
        for (std::uint32_t j = 0; j <= cols; ++j) {
            double v = static_cast<double>(i) / rows, u = static_cast<double>(j) / cols;
            double r = radius_at(u, v, size);
            double off = std::fabs(std::log(interpolate(map, u, v)) + log_v(curve, r)) / std::numbers::ln2;
            if (!(off <= worst.ev)) worst = Deviation{off, r};
        }
    }
    return worst;
}

namespace {

// The four maps on a grid of `cells` on the long side, and in `worst` their
// largest error in stops.  The sites of one colour share their gains.
std::vector<GainMap> maps_on(const Curve colours[3], ImageSize size, const char* cfa, std::uint32_t cells,
                             double& worst) {
    // Equal spacing in pixels: the fall-off is radial, as steep across the
    // frame as down it.
    std::uint32_t longest = std::max(size.width, size.height);
    auto across = [&](std::uint32_t side) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(static_cast<double>(cells) * side / longest)));
    };
    std::vector<GainMap> maps;
    worst = 0;
    for (std::uint32_t site = 0; site < 4; ++site) {
        int channel = cfa[site] == 'R' ? 1 : cfa[site] == 'G' ? 2 : 3;
        GainMap map;
        bool known = false;
        for (const GainMap& done : maps)
            if (done.channel == channel) {
                map = done;
                known = true;
            }
        if (!known) {
            std::uint32_t cells_v = across(size.height), cells_h = across(size.width);
            map.points_v = cells_v + 1;
            map.points_h = cells_h + 1;
            map.spacing_v = 1.0 / cells_v;
            map.spacing_h = 1.0 / cells_h;
            map.channel = channel;
            const Curve& curve = colours[channel - 1];
            fill(map, curve, size);
            worst = std::max(worst, gain_map_deviation(map, curve, size).ev);
        }
        map.top = site / 2;
        map.left = site % 2;
        map.bottom = size.height;
        map.right = size.width;
        maps.push_back(map);
    }
    return maps;
}

}  // namespace

// The error of a bilinear map falls with the square of its spacing, so the
// grid is found by doubling the cells until it is fine enough, then halving
// the interval between the last grid too coarse and the first fine enough.
std::vector<GainMap> gain_maps(const Curve colours[3], ImageSize size, const char* cfa, double tolerance) {
    double worst = 0;
    std::uint32_t coarse = 1, fine = 2;
    std::vector<GainMap> maps = maps_on(colours, size, cfa, fine, worst);
    while (worst > tolerance && fine < cells_max) {
        coarse = fine;
        fine = std::min(2 * fine, cells_max);
        maps = maps_on(colours, size, cfa, fine, worst);
    }
    while (fine - coarse > 1) {
        std::uint32_t middle = (coarse + fine) / 2;
        std::vector<GainMap> tried = maps_on(colours, size, cfa, middle, worst);
        if (worst <= tolerance) {
            fine = middle;
            maps = tried;
        } else {
            coarse = middle;
        }
    }
    return maps;
}

FixVignetteRadial fix_vignette_radial(const Curve& curve) {
    FixVignetteRadial radial;
    EvenPoly poly = fit_even(curve, 5, Target::gain);
    for (int i = 0; i < 5; ++i) radial.k[i] = poly.k[i];
    return radial;
}

EvenPoly radial_gain(const FixVignetteRadial& radial) {
    EvenPoly gain;
    gain.terms = 5;
    for (int i = 0; i < 5; ++i) gain.k[i] = radial.k[i];
    return gain;
}

std::string opcode_list(const std::vector<GainMap>& maps) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(maps.size()));
    for (const GainMap& map : maps) {
        put_header(out, GainMap_id, gain_map_fixed_bytes + 4 * static_cast<std::uint32_t>(map.gains.size()));
        for (std::uint32_t v : {map.top, map.left, map.bottom, map.right, map.plane, map.planes, map.row_pitch,
                                map.col_pitch, map.points_v, map.points_h})
            put32(out, v);
        for (double v : {map.spacing_v, map.spacing_h, map.origin_v, map.origin_h}) put_double(out, v);
        put32(out, map.map_planes);
        for (float g : map.gains) put_float(out, g);
    }
    return out;
}

std::string opcode_list(const FixVignetteRadial& radial) {
    std::string out;
    put32(out, 1);
    put_header(out, FixVignetteRadial_id, fix_vignette_radial_bytes);
    for (double k : radial.k) put_double(out, k);
    put_double(out, radial.cx);
    put_double(out, radial.cy);
    return out;
}

std::string opcode_listing(const std::vector<GainMap>& maps) {
    std::string out = format("OpcodeList2: %zu opcodes, %zu bytes\n", maps.size(), opcode_list(maps).size());
    int n = 0;
    for (const GainMap& map : maps) {
        out += format("\nopcode %d: GainMap (id 9), DNG 1.3.0.0, flags 1 (optional), %zu bytes of parameters\n", ++n,
                      gain_map_fixed_bytes + 4 * map.gains.size());
        out += format("  gain 1/V of %s\n", channel_name(map.channel));
        out += format("  top %u, left %u, bottom %u, right %u\n", map.top, map.left, map.bottom, map.right);
        out += format("  plane %u, planes %u, row pitch %u, column pitch %u\n", map.plane, map.planes,
                      map.row_pitch, map.col_pitch);
        out += format("  map points %u down, %u across; spacing %.17g down, %.17g across; origin %.17g, %.17g\n",
                      map.points_v, map.points_h, map.spacing_v, map.spacing_h, map.origin_v, map.origin_h);
        out += format("  map planes %u; gains row by row:\n", map.map_planes);
        for (std::uint32_t i = 0; i < map.points_v; ++i) {
            out += " ";
            for (std::uint32_t j = 0; j < map.points_h; ++j)
                out += format(" %.9g", static_cast<double>(map.gains[i * map.points_h + j]));
            out += "\n";
        }
    }
    return out;
}

std::string opcode_listing(const FixVignetteRadial& radial) {
    std::string out = format("OpcodeList3: 1 opcode, %zu bytes\n", opcode_list(radial).size());
    out += "\nopcode 1: FixVignetteRadial (id 3), DNG 1.3.0.0, flags 1 (optional), 56 bytes of parameters\n";
    out += "  gain 1 + k0 r^2 + k1 r^4 + k2 r^6 + k3 r^8 + k4 r^10, r = 1 at the corners\n";
    for (int i = 0; i < 5; ++i) out += format("  k%d %.17g\n", i, radial.k[i]);
    out += format("  centre %.17g across, %.17g down\n", radial.cx, radial.cy);
    return out;
}
