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

// What a flat-field photograph's metadata tells about how it was taken.
// A text is empty and a number 0 where the file does not say.
struct RawMetadata {
    std::string maker;       // the camera's maker, as LibRaw names it
    std::string model;       // the camera model
    std::string lens;        // the lens model
    double focal_length_mm = 0;
    double f_number = 0;
    unsigned width = 0;      // the visible image, in sensor sites
    unsigned height = 0;
};

// The metadata of a file that open_raw() opened.  The texts are as the
// file has them: they may hold control characters or bytes that are not
// UTF-8.
RawMetadata metadata_of(const LibRaw& raw);

// The first of the metadata's texts that is not printable UTF-8
// (is_printable_utf8() in common/text.h), named for a message: "camera
// maker", "camera model" or "lens model"; null when every one is (an
// empty text is).
const char* unprintable_text(const RawMetadata& metadata);

// open_raw() and metadata_of() in one: false, with `error` set as by
// open_raw(), when the file cannot be read.
bool read_raw_metadata(const std::string& path, RawMetadata& metadata, std::string& error);

}  // namespace raw_metadata
