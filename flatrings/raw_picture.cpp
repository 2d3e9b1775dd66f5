// A camera raw file's sensor data as LibRaw unpacks it, read in place: the
// counts of the filter array's sites, before any demosaicing, white
// balance, colour matrix or gamma.
#include "common/report.h"
#include "common/text.h"
#include "flatrings/photo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace {

// The names come from the file: any escape sequence in them is shown, not
// sent to the terminal.
std::string description_of(const raw_metadata::RawMetadata& m) {
    std::string text = escaped_for_terminal(m.maker);
    if (!m.model.empty()) {
        if (!text.empty()) text += ' ';
        text += escaped_for_terminal(m.model);
    }
    char number[64];
    auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    add(escaped_for_terminal(m.lens));
    if (m.focal_length_mm > 0) {
        std::snprintf(number, sizeof number, "%g mm", m.focal_length_mm);
        add(number);
    }
    if (m.f_number > 0) {
        std::snprintf(number, sizeof number, "f/%g", m.f_number);
        add(number);
    }
    return text;
}

// The letter of a LibRaw colour index, as a channel of the record.
int channel_of(char letter) {
    switch (letter) {
        case 'R': return 0;
        case 'G': return 1;
        case 'B': return 2;
        default: return -1;
    }
}

// The shortest repeat of the tables (2 on a Bayer sensor, where LibRaw's
// description of the pattern spans 16 rows): the shorter, the fewer
// lines of channels and shifts the ring scan keeps in its caches.
unsigned shortest_period(const Picture& p) {
    for (unsigned q = 1; q < p.period; ++q) {
        if (p.period % q) continue;
        bool repeats = true;
        for (unsigned row = 0; row < p.period && repeats; ++row)
            for (unsigned col = 0; col < p.period && repeats; ++col)
                repeats = p.channel[row][col] == p.channel[row % q][col % q] && p.shift[row][col] == p.shift[row % q][col % q];
        if (repeats) return q;
    }
    return p.period;
}

}  // namespace

void read_raw(const std::string& path, raw_metadata::RawHandle raw, Photo& photo) {
    const char* file = path.c_str();
    int status = raw->unpack();
    if (status != LIBRAW_SUCCESS) fail("cannot read %s: %s", file, libraw_strerror(status));
    const libraw_data_t& d = raw->imgdata;
    const unsigned filters = d.idata.filters;
    if (filters == 0 || d.rawdata.raw_image == nullptr)
        fail("%s: the raw data are not a colour filter array (a linear or full-colour raw file); "
             "give a linear 16-bit TIFF instead", file);
    if (d.rawdata.ioparams.fuji_width != 0)
        fail("%s: a sensor with its sites on a 45-degree lattice is not supported", file);
    if (std::fabs(d.sizes.pixel_aspect - 1) > 1e-6)
        fail("%s: pixels of aspect ratio %.4g are not supported", file, d.sizes.pixel_aspect);
    if (d.sizes.width == 0 || d.sizes.height == 0) fail("%s: the raw file has no visible area", file);

    Picture& p = photo.picture;
    p.file = path;
    p.width = d.sizes.width;
    p.height = d.sizes.height;
    p.samples = 1;
    p.stride = d.sizes.raw_pitch / 2;
    p.u16 = d.rawdata.raw_image + std::size_t{d.sizes.top_margin} * p.stride + d.sizes.left_margin;

    // The filter array repeats every 6 sites on an X-Trans sensor and
    // every 2 x 8 (a Bayer pattern as dcraw encodes it) or 16 x 16 sites
    // otherwise; LibRaw's colour of each site says which filter it has,
    // whatever the pattern, and its description names the colours.
    p.period = filters == 9 ? 6 : 16;
    const char* colours = d.idata.cdesc;
    const unsigned bw = d.color.cblack[4], bh = d.color.cblack[5];
    if ((bw && p.period % bw) || (bh && p.period % bh))
        fail("%s: a black-level pattern of %u x %u sites is not supported", file, bw, bh);
    unsigned black_min[channel_count] = {~0u, ~0u, ~0u}, black_max[channel_count] = {0, 0, 0};
    unsigned site_black[max_period][max_period];
    bool seen[channel_count] = {};
    for (unsigned row = 0; row < p.period; ++row)
        for (unsigned col = 0; col < p.period; ++col) {
            int colour = raw->COLOR(static_cast<int>(row), static_cast<int>(col));
            int c = colour >= 0 && colour < 4 ? channel_of(colours[colour]) : -1;
            if (c < 0) fail("%s: a filter array of the colours %s: only red, green and blue filters are read", file, colours);
            unsigned black = d.color.black + d.color.cblack[colour];
            if (bw && bh) black += d.color.cblack[6 + (row % bw) * bh + col % bh];
            site_black[row][col] = black;
            p.channel[row][col] = static_cast<std::uint8_t>(c);
            black_min[c] = std::min(black_min[c], black);
            black_max[c] = std::max(black_max[c], black);
            seen[c] = true;
        }
    for (unsigned c = 0; c < channel_count; ++c)
        if (!seen[c]) fail("%s: the filter array has no %s sites", file, channel_names[c]);

    const unsigned top_black = std::max({black_max[0], black_max[1], black_max[2]});
    p.clip = d.color.maximum;
    if (p.clip <= top_black || p.clip > 65535)
        fail("%s: the saturation level %u is not above the black level %u", file, p.clip, top_black);
    // Each site's key is its count shifted by the difference between its
    // own black and the highest, so black lands on one key everywhere.
    for (unsigned row = 0; row < p.period; ++row)
        for (unsigned col = 0; col < p.period; ++col) p.shift[row][col] = top_black - site_black[row][col];
    p.period = shortest_period(p);
    p.key_zero = top_black;
    p.key_scale = 1;
    p.key_bits = static_cast<unsigned>(std::bit_width(p.clip - 1 + top_black));
    p.dark_limit = 16;

    char text[160];
    bool uniform = true;
    for (unsigned c = 0; c < channel_count; ++c) uniform = uniform && black_min[c] == black_min[0] && black_max[c] == black_min[0];
    if (uniform) {
        std::snprintf(text, sizeof text, "%u", black_min[0]);
    } else {
        int used = 0;
        for (unsigned c = 0; c < channel_count; ++c) {
            used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                                  black_min[c] == black_max[c] ? "%s%s %u" : "%s%s %u-%u", c ? ", " : "",
                                  channel_names[c], black_min[c], black_max[c]);
        }
    }
    p.black_text = text;
    p.saturation_text = std::to_string(p.clip);
    photo.metadata = raw_metadata::metadata_of(*raw);
    photo.description = description_of(photo.metadata);
    photo.raw = std::move(raw);
}
