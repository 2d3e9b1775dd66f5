/*
 * Decodes the big-endian bytes of an opcode list and works out the gain an opcode gives at a
 * pixel. read_list cuts the bytes into opcodes with raw parameters, gain_map or
 * fix_vignette_radial decodes those parameters, and the matching gain_at evaluates the result. The
 * decoders walk a shared kind of cursor, so fields must be read in stored order. Malformed input
 * is reported as a test failure, and a partial result still comes back.
 */
#include "opcode_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace opcode_reader {

namespace {

// Holds a reference, so the string must outlive the cursor.
struct Bytes {
    const std::string& s;
    std::size_t at = 0;
    std::uint32_t u32() {
        if (at + 4 > s.size()) {
            ADD_FAILURE() << "a LONG runs past the end at byte " << at;
            // Parking at the end makes later reads fail too, instead of picking up misaligned
            // bytes.
            at = s.size();
            return 0;
        }
        std::uint32_t v = 0;
        // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the
        // higher bits.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at++]);
        return v;
    }
    double f64() {
        // The high word is read in its own statement because the operands of | have no fixed
        // evaluation order.
        std::uint64_t hi = u32();
        std::uint64_t v = (hi << 32) | u32();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    float f32() {
        std::uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

}  // namespace

std::vector<Opcode> read_list(const std::string& bytes) {
    Bytes in{bytes};
    std::uint32_t count = in.u32();
    std::vector<Opcode> list;
    // The position check stops a corrupt, huge count from looping on after the bytes run out; the
    // size check below then reports the shortfall.
    for (std::uint32_t i = 0; i < count && in.at < bytes.size(); ++i) {
        Opcode op;
        op.id = in.u32();
        op.version = in.u32();
        op.flags = in.u32();
        op.bytes = in.u32();
        if (in.at + op.bytes > bytes.size()) {
            ADD_FAILURE() << "opcode " << i + 1 << " runs past the end";
            return list;
        }
        op.parameters = bytes.substr(in.at, op.bytes);
        in.at += op.bytes;
        list.push_back(op);
    }
    EXPECT_EQ(list.size(), count);
    EXPECT_EQ(in.at, bytes.size()) << "bytes after the last opcode";
    return list;
}

// The opcode's id is not checked, so the caller must pick the decoder that fits.
GainMap gain_map(const Opcode& opcode) {
    Bytes in{opcode.parameters};
    GainMap m;
    m.top = in.u32();
    m.left = in.u32();
    m.bottom = in.u32();
    m.right = in.u32();
    m.plane = in.u32();
    m.planes = in.u32();
    m.row_pitch = in.u32();
    m.col_pitch = in.u32();
    m.points_v = in.u32();
    m.points_h = in.u32();
    m.spacing_v = in.f64();
    m.spacing_h = in.f64();
    m.origin_v = in.f64();
    m.origin_h = in.f64();
    m.map_planes = in.u32();
    std::size_t n = static_cast<std::size_t>(m.points_v) * m.points_h * m.map_planes;
    // The fixed part is 11 LONGs and 4 doubles: 44 + 32 = 76 bytes, followed by 4 bytes per gain.
    EXPECT_EQ(opcode.parameters.size(), 76 + 4 * n);
    for (std::size_t i = 0; i < n && in.at < opcode.parameters.size(); ++i) m.gains.push_back(in.f32());
    return m;
}

FixVignetteRadial fix_vignette_radial(const Opcode& opcode) {
    EXPECT_EQ(opcode.parameters.size(), 56u);
    Bytes in{opcode.parameters};
    FixVignetteRadial r;
    for (double& k : r.k) k = in.f64();
    r.cx = in.f64();
    r.cy = in.f64();
    return r;
}

double gain_at(const GainMap& map, std::uint32_t row, std::uint32_t col, std::uint32_t width, std::uint32_t height) {
    // The pixel of column col is at u = col / width of the whole image,
    // as darktable 4.2 applies the maps (measured).
    double v = static_cast<double>(row) / height, u = static_cast<double>(col) / width;
    // With origin 0 and spacing 0.1, row 100 of 400 gives v = 0.25 and fv = 2.5: halfway between
    // points 2 and 3.
    double fv = std::clamp((v - map.origin_v) / map.spacing_v, 0.0, map.points_v - 1.0);
    double fh = std::clamp((u - map.origin_h) / map.spacing_h, 0.0, map.points_h - 1.0);
    std::uint32_t i0 = static_cast<std::uint32_t>(fv), j0 = static_cast<std::uint32_t>(fh);
    // On the last point the neighbour is the point itself, which keeps the index inside the map.
    std::uint32_t i1 = std::min(i0 + 1, map.points_v - 1), j1 = std::min(j0 + 1, map.points_h - 1);
    double a = fv - i0, b = fh - j0;
    // Planes are interleaved per point, and only the first is read.
    auto g = [&](std::uint32_t i, std::uint32_t j) { return static_cast<double>(map.gains[(i * map.points_h + j) * map.map_planes]); };
    return (1 - a) * ((1 - b) * g(i0, j0) + b * g(i0, j1)) + a * ((1 - b) * g(i1, j0) + b * g(i1, j1));
}

double gain_at(const FixVignetteRadial& radial, std::uint32_t row, std::uint32_t col, std::uint32_t width,
               std::uint32_t height) {
    double cx = radial.cx * width, cy = radial.cy * height;
    double m = std::max({std::hypot(cx, cy), std::hypot(width - cx, cy), std::hypot(cx, height - cy),
                         std::hypot(width - cx, height - cy)});
    double r = std::hypot(col + 0.5 - cx, row + 0.5 - cy) / m;
    double r2 = r * r, power = 1, g = 1;
    // Builds 1 + k[0] r² + k[1] r⁴ and so on up to k[4] r¹⁰.
    for (double k : radial.k) {
        power *= r2;
        g += k * power;
    }
    return g;
}

}  // namespace opcode_reader
