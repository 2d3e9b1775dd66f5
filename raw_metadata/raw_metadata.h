// A camera raw file opened through LibRaw, and what its metadata says about
// the camera, the lens and the picture.
#pragma once

#include <libraw/libraw.h>

#include <memory>
#include <string>

namespace raw_metadata {

// The LibRaw processor of one file; freed (with everything LibRaw
// allocated for the file) when it goes out of scope.  The processor is a
// large object, so it lives on the heap.
using RawHandle = std::unique_ptr<LibRaw>;

// Opens `path` as a camera raw file and reads its metadata (not yet its
// sensor data: call unpack() on the handle for that).  On failure returns
// null and sets `error` to one line naming the file and the reason, for
// instance "cannot read x.cr2: No such file or directory"; a name that is
// not a regular file is refused before it is opened (is_regular_input()
// in common/input_file.h).  LibRaw itself writes nothing on the standard
// streams.  `unknown_format`, when given, is set to whether the failure was
// only that LibRaw knows no raw layout in the file (which may then be read
// as another kind of picture), not a file refused or damaged.
RawHandle open_raw(const std::string& path, std::string& error, bool* unknown_format = nullptr);

// A rectangle of sensor sites: its top-left corner and its size.
struct Area {
    double left = 0, top = 0;
    double width = 0, height = 0;
};

// What a photograph's metadata tells about how it was taken.  A text is
// empty and a number 0 where the file does not say.
struct RawMetadata {
    std::string maker;       // the camera's maker, as LibRaw names it
    std::string model;       // the camera model
    std::string lens;        // the lens model
    double focal_length_mm = 0;
    double f_number = 0;
    double focus_distance_m = 0;  // from the EXIF tags (read_raw_metadata only)
    // The camera's crop factor against full frame, from the focal length
    // and the 35 mm equivalent the file records (EXIF's
    // FocalLengthIn35mmFilm, whole millimetres: the factor is good to about
    // 1% at 50 mm, 3% at 18 mm).
    double crop_factor = 0;
    unsigned width = 0;      // the visible image, in sensor sites
    unsigned height = 0;

    // The sensing area, in sites: a DNG's ActiveArea (read_raw_metadata
    // only), else the visible image.  A DNG's opcode lists count their
    // rows and columns from its top-left site.
    unsigned active_width = 0;
    unsigned active_height = 0;
    // The colours of the 2 x 2 filter pattern from the active area's
    // top-left site, row by row ("RGGB", "BGGR", "GRBG", "GBRG"); empty for
    // any other sensor, which `cfa_kind` then names ("a 6 x 6 pattern",
    // "no colour filter array", ...).
    std::string cfa;
    std::string cfa_kind;
    // The frame raw converters show, inside the active area: a DNG's
    // DefaultCrop (read_raw_metadata only, `frame_is_crop` set), else the
    // whole active area.
    Area frame;
    bool frame_is_crop = false;
    // The luminance of white-balanced camera red, green and blue (the two
    // greens together), from the Y row of the camera's colour matrix as
    // LibRaw gives it (camera to sRGB), summing to 1; `luminance_known` is
    // false, and the weights 0, when LibRaw has no matrix for the camera.
    double luminance[3] = {};
    bool luminance_known = false;
};

// The metadata of a file that open_raw() opened, as LibRaw reads it.  The
// texts are as the file has them: they may hold control characters or
// bytes that are not UTF-8.
RawMetadata metadata_of(LibRaw& raw);

// The first of the metadata's texts that is not printable UTF-8
// (is_printable_utf8() in common/text.h), named for a message: "camera
// maker", "camera model" or "lens model"; null when every one is (an
// empty text is).
const char* unprintable_text(const RawMetadata& metadata);

// open_raw() and metadata_of() in one, with what only the file's tags say
// (through exiv2): the focus distance (EXIF SubjectDistance, else the
// distance a maker's notes record), a DNG's ActiveArea and DefaultCrop.
// False, with `error` set as by open_raw(), when the file cannot be read;
// tags that exiv2 cannot read are left out.
bool read_raw_metadata(const std::string& path, RawMetadata& metadata, std::string& error);

}  // namespace raw_metadata
