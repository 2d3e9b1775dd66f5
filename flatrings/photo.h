// A flat-field photograph read into memory: a camera raw file through
// LibRaw, or a linear RGB TIFF through libtiff, and the picture of its
// levels.
#pragma once

#include "flatrings/picture.h"
#include "raw_metadata/raw_metadata.h"

#include <string>
#include <vector>

struct Photo {
    Picture picture;          // views the data held below
    std::string description;  // camera, lens, focal length, f-number, as far as the file says
    raw_metadata::RawMetadata metadata;  // a raw file's metadata as LibRaw reads it; empty for a TIFF
    raw_metadata::RawHandle raw;        // a raw file's sensor data, in LibRaw's own buffer
    std::vector<std::uint16_t> u16;     // or a TIFF's levels
    std::vector<float> f32;
};

// Reads `path` into `photo`: a raw file LibRaw opens, else a TIFF.  Ends
// the run with a message naming the file when it is neither, cannot be
// read, or holds no linear colour levels that flatrings reads.
void read_photo(const std::string& path, Photo& photo);

// The two readers behind read_photo(), with the same failures.
void read_raw(const std::string& path, raw_metadata::RawHandle raw, Photo& photo);
void read_tiff(const std::string& path, Photo& photo);
