#include "raw_metadata/raw_metadata.h"

#include "common/input_file.h"
#include "common/text.h"
#include "raw_metadata/tags.h"
#include "raw_metadata/tiff_structure.h"

#include <cmath>
#include <cstring>

#include <unistd.h>

namespace raw_metadata {
namespace {

std::string text_of(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// LibRaw's colour of a site, as the letter its description gives it ('G'
// for both greens), or 0 for none.
char colour_letter(LibRaw& raw, int row, int col) {
    const int c = raw.COLOR(row, col);
    return c >= 0 && c < 4 ? raw.imgdata.idata.cdesc[c] : '\0';
}

// The 2 x 2 pattern whose top-left site is visible site (row0, col0), or
// what else the sensor has.  LibRaw's pattern word repeats every 8 rows and
// 2 columns, so 16 x 16 sites show any pattern that is not 2 x 2.
void find_cfa(LibRaw& raw, int row0, int col0, RawMetadata& m) {
    m.cfa.clear();
    m.cfa_kind.clear();
    const libraw_iparams_t& p = raw.imgdata.idata;
    if (p.filters == 0) {
        m.cfa_kind = p.colors == 1 ? "a sensor without colour filters" : "no colour filter array (an image already in colour)";
        return;
    }
    if (p.filters < 1000) {
        m.cfa_kind = p.filters == 9 ? "a 6 x 6 filter pattern (X-Trans)" : "a filter pattern larger than 2 x 2";
        return;
    }
    if (p.colors != 3) {
        m.cfa_kind = "a filter pattern of " + std::to_string(p.colors) + " colours (" + text_of(p.cdesc, sizeof p.cdesc) + ")";
        return;
    }
    // Far enough from the top-left that a negative offset stays positive,
    // and a multiple of every period LibRaw knows (2, 6, 8).
    constexpr int away = 48;
    std::string pattern;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) pattern += colour_letter(raw, away + row0 + r, away + col0 + c);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (colour_letter(raw, away + row0 + r, away + col0 + c) != pattern[static_cast<std::size_t>((r % 2) * 2 + c % 2)]) {
                m.cfa_kind = "a filter pattern larger than 2 x 2";
                return;
            }
    for (const char* known : {"RGGB", "BGGR", "GRBG", "GBRG"})
        if (pattern == known) {
            m.cfa = pattern;
            return;
        }
    m.cfa_kind = "a 2 x 2 filter pattern of " + pattern;
}

// Y of sRGB's red, green and blue (Rec. 709 primaries, D65).
constexpr double rec709_y[3] = {0.2126, 0.7152, 0.0722};

// The luminance of white-balanced camera colours: the Y row of sRGB times
// LibRaw's camera-to-sRGB matrix, whose fourth column is the second green.
// LibRaw leaves the identity there when it knows no matrix.
void find_luminance(const LibRaw& raw, RawMetadata& m) {
    const auto& cam = raw.imgdata.color.rgb_cam;
    bool identity = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) identity = identity && cam[i][j] == (i == j ? 1.0f : 0.0f);
    if (identity) return;
    double w[3] = {};
    for (int i = 0; i < 3; ++i) {
        w[0] += rec709_y[i] * static_cast<double>(cam[i][0]);
        w[1] += rec709_y[i] * (static_cast<double>(cam[i][1]) + static_cast<double>(cam[i][3]));
        w[2] += rec709_y[i] * static_cast<double>(cam[i][2]);
    }
    const double total = w[0] + w[1] + w[2];
    if (!std::isfinite(total) || !(total > 0)) return;
    for (int c = 0; c < 3; ++c) m.luminance[c] = w[c] / total;
    m.luminance_known = true;
}

}  // namespace

RawHandle open_raw(const std::string& path, std::string& error, bool* unknown_format) {
    if (unknown_format) *unknown_format = false;
    // LibRaw reports a missing or unreadable file only as an input/output
    // error, and would wait for ever on a FIFO: the name is looked at, and
    // the file opened once, first.
    const int fd = open_regular_input(path, error);
    if (fd < 0) return nullptr;
    // LibRaw's TIFF parser trusts a file's counts and offsets: a damaged
    // one can crash it or have it make up levels.  Its structure is
    // checked here, from the file's own bytes, before LibRaw sees it.  (The
    // other way, reading in a child process that may crash, would cost the
    // unpacked sensor data a copy between processes, and would still read
    // a cut file's made-up levels without a word.)
    const std::string fault = tiff_structure_fault(fd);
    ::close(fd);
    if (!fault.empty()) {
        error = "cannot read " + path + ": " + fault;
        return nullptr;
    }
    // Without these options LibRaw prints its own complaints on standard
    // error; the caller reports the failure once, in its own words.
    RawHandle raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    int status = raw->open_file(path.c_str());
    if (status != LIBRAW_SUCCESS) {
        // A file too short for any raw layout ends LibRaw's probing with
        // an input/output error: to the user, that too is not a raw file.
        bool not_raw = status == LIBRAW_FILE_UNSUPPORTED || status == LIBRAW_IO_ERROR;
        if (unknown_format) *unknown_format = not_raw;
        error = "cannot read " + path + ": " +
                (not_raw ? std::string("not a camera raw file that LibRaw can read")
                         : std::string(libraw_strerror(status)));
        return nullptr;
    }
    return raw;
}

RawMetadata metadata_of(LibRaw& raw) {
    const libraw_data_t& d = raw.imgdata;
    RawMetadata m;
    m.maker = text_of(d.idata.make, sizeof d.idata.make);
    m.model = text_of(d.idata.model, sizeof d.idata.model);
    m.lens = text_of(d.lens.Lens, sizeof d.lens.Lens);
    if (m.lens.empty()) m.lens = text_of(d.lens.makernotes.Lens, sizeof d.lens.makernotes.Lens);
    m.focal_length_mm = d.other.focal_len > 0 ? static_cast<double>(d.other.focal_len) : 0;
    m.f_number = d.other.aperture > 0 ? static_cast<double>(d.other.aperture) : 0;
    const double equivalent = d.lens.FocalLengthIn35mmFormat > 0
                                  ? static_cast<double>(d.lens.FocalLengthIn35mmFormat)
                                  : static_cast<double>(d.lens.makernotes.FocalLengthIn35mmFormat);
    if (equivalent > 0 && m.focal_length_mm > 0) m.crop_factor = equivalent / m.focal_length_mm;
    m.width = d.sizes.width;
    m.height = d.sizes.height;
    m.active_width = m.width;
    m.active_height = m.height;
    m.frame = Area{0, 0, double(m.width), double(m.height)};
    find_cfa(raw, 0, 0, m);
    find_luminance(raw, m);
    return m;
}

const char* unprintable_text(const RawMetadata& m) {
    if (!is_printable_utf8(m.maker)) return "camera maker";
    if (!is_printable_utf8(m.model)) return "camera model";
    if (!is_printable_utf8(m.lens)) return "lens model";
    return nullptr;
}

bool read_raw_metadata(const std::string& path, RawMetadata& metadata, std::string& error) {
    RawHandle raw = open_raw(path, error);
    if (!raw) return false;
    metadata = metadata_of(*raw);
    const Tags tags = read_tags(path);
    metadata.focus_distance_m = tags.focus_distance_m;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    if (tags.active_area.width > 0) {
        // LibRaw starts the visible image on an even site of a Bayer
        // sensor; the DNG's own coordinates start at its ActiveArea.
        metadata.active_width = static_cast<unsigned>(tags.active_area.width);
        metadata.active_height = static_cast<unsigned>(tags.active_area.height);
        find_cfa(*raw, static_cast<int>(tags.active_area.top) - s.top_margin,
                 static_cast<int>(tags.active_area.left) - s.left_margin, metadata);
    }
    metadata.frame = Area{0, 0, double(metadata.active_width), double(metadata.active_height)};
    const Area& crop = tags.default_crop;
    if (crop.width > 0 && crop.height > 0 && crop.left >= 0 && crop.top >= 0 &&
        crop.left + crop.width <= metadata.active_width && crop.top + crop.height <= metadata.active_height) {
        metadata.frame = crop;
        metadata.frame_is_crop = true;
    }
    return true;
}

}  // namespace raw_metadata
