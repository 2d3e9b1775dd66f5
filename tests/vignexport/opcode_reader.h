// A reader of DNG opcode lists written apart from vignexport's writer: it
// decodes the big-endian bytes of the tag back into the opcodes' fields,
// and applies them to an image as the DNG format lays down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opcode_reader {

struct Opcode {
    std::uint32_t id = 0, version = 0, flags = 0, bytes = 0;
    std::string parameters;
};

struct GainMap {
    std::uint32_t top, left, bottom, right, plane, planes, row_pitch, col_pitch, points_v, points_h;
    double spacing_v, spacing_h, origin_v, origin_h;
    std::uint32_t map_planes;
    std::vector<float> gains;
};

struct FixVignetteRadial {
    double k[5];
    double cx, cy;
};

// The opcodes of a list; fails the current test when the bytes do not add
// up (a count or a length that runs past the end, bytes left over).
std::vector<Opcode> read_list(const std::string& bytes);

GainMap gain_map(const Opcode& opcode);
FixVignetteRadial fix_vignette_radial(const Opcode& opcode);

// The gain of `map` at the pixel `row`, `col` of an image of `width` ×
// `height`: bilinear between the map points, the pixel at
// (row / height, col / width) as darktable 4.2 applies it (measured),
// clamped at the map's edges.
double gain_at(const GainMap& map, std::uint32_t row, std::uint32_t col, std::uint32_t width, std::uint32_t height);

// The gain of FixVignetteRadial at a pixel, r = 1 at the farthest corner.
double gain_at(const FixVignetteRadial& radial, std::uint32_t row, std::uint32_t col, std::uint32_t width,
               std::uint32_t height);

}  // namespace opcode_reader
