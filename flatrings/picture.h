// A photograph's linear levels as the ring measurement reads them: a view
// of sensor data held elsewhere (LibRaw's raw buffer, or a decoded TIFF),
// never a copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Channels of a record: red, green (both greens of a Bayer sensor) and blue.
constexpr unsigned channel_count = 3;
extern const char* const channel_names[channel_count];  // "red", "green", "blue"

// Filter arrays repeat with a period of 2 (Bayer), 6 (X-Trans) or up to 16
// sites (the 16 x 16 patterns LibRaw knows); 16 is a multiple of 2, 8 and 16.
constexpr unsigned max_period = 16;

// Every level becomes an integer key, so that a ring's median can be
// found with histograms instead of a sort: a raw count shifted so that
// each site's black lands on the same key, or a float scaled to 2^22
// steps between black and white.
struct Picture {
    std::string file;
    unsigned width = 0;   // the visible area, in pixels
    unsigned height = 0;
    unsigned samples = 1;  // values per pixel: 1 on a filter array, 3 in an RGB image

    // Exactly one of these points at the first value of the visible area.
    const std::uint16_t* u16 = nullptr;
    const float* f32 = nullptr;
    std::size_t stride = 0;  // values from the start of one row to the next

    // Filter array (samples == 1): the channel and the key shift of the
    // site at (row % period, col % period).  In an RGB image the channel
    // is the sample's position and the period is 1.
    unsigned period = 1;
    std::array<std::array<std::uint8_t, max_period>, max_period> channel{};
    std::array<std::array<std::uint32_t, max_period>, max_period> shift{};

    std::uint32_t clip = 65535;  // u16: a value at or above it is clipped; f32 clips at 1
    unsigned key_bits = 16;      // every key lies below 2^key_bits
    double key_zero = 0;         // the key of a level at black
    double key_scale = 1;        // keys per unit of level

    // For the summary line.
    std::string black_text;       // the black level(s) in the file's units
    std::string saturation_text;  // the saturation level
    double dark_limit = 16;       // a centre level below this (level units) is too dark
};
