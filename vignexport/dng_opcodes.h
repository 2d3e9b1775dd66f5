// DNG opcode lists (DNG 1.3 and later): a GainMap for each site of the
// colour filter pattern, for OpcodeList2, or one FixVignetteRadial, for
// OpcodeList3; in the tag's big-endian binary form or as a listing.
#pragma once

#include "vignexport/curve.h"
#include "vignexport/image_size.h"
#include "vignexport/params.h"

#include <cstdint>
#include <string>
#include <vector>

struct GainMap {
    std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint32_t plane = 0, planes = 1;
    std::uint32_t row_pitch = 2, col_pitch = 2;
    std::uint32_t points_v = 0, points_h = 0;
    double spacing_v = 0, spacing_h = 0;
    double origin_v = 0, origin_h = 0;
    std::uint32_t map_planes = 1;
    std::vector<float> gains;  // points_v rows of points_h, row by row
    int channel = 0;           // the channel whose curve it holds (1..3)
};

struct FixVignetteRadial {
    double k[5] = {};  // gain 1 + k₀r² + k₁r⁴ + … + k₄r¹⁰, r = 1 at the corner
    double cx = 0.5, cy = 0.5;
};

// The four gain maps of a 2×2 colour filter pattern `cfa` ("RGGB", "BGGR",
// "GRBG" or "GBRG": the colours of the sites row by row), each holding the
// correcting gain 1/V of its colour's curve, `colours` red, green and blue,
// on one grid.  The grid is the coarsest of equal spacing in pixels in both
// directions whose bilinear interpolation stays within `tolerance` stops of
// every curve (or, for a curve no grid of 256 cells follows, that grid).
std::vector<GainMap> gain_maps(const Curve colours[3], ImageSize size, const char* cfa, double tolerance);

// The largest error in stops of `map`'s bilinear interpolation against the
// gain 1/V of `curve` over the image of `size`, and the radius where it is.
Deviation gain_map_deviation(const GainMap& map, const Curve& curve, ImageSize size);

// The FixVignetteRadial that follows the gain 1/V of `curve`.
FixVignetteRadial fix_vignette_radial(const Curve& curve);

// Its gain as an even polynomial in r, for the checks against the curve.
EvenPoly radial_gain(const FixVignetteRadial& radial);

// The opcode list as the DNG tag holds it: a count and each opcode with its
// identifier, the DNG version that introduced it, its flags, its length and
// its parameters, all big-endian.
std::string opcode_list(const std::vector<GainMap>& maps);
std::string opcode_list(const FixVignetteRadial& radial);

// The same lists as text, one field to a line, every gain written.
std::string opcode_listing(const std::vector<GainMap>& maps);
std::string opcode_listing(const FixVignetteRadial& radial);

// The tolerance the maps are made for, in stops.
inline constexpr double gain_map_tolerance = 0.005;
