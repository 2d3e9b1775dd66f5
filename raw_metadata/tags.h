// The tags of a photograph that LibRaw does not report, read with exiv2.
#pragma once

#include "raw_metadata/raw_metadata.h"

#include <string>

namespace raw_metadata {

struct Tags {
    double focus_distance_m = 0;  // 0: not recorded
    Area active_area;             // a DNG's ActiveArea, in stored sites; zero size: none
    Area default_crop;            // a DNG's DefaultCrop, in active-area sites; zero size: none
};

// The tags of the file `path`, which open_raw() has accepted.  What exiv2
// cannot read, or the file does not hold, is left at zero; exiv2 writes
// nothing on the standard streams.
Tags read_tags(const std::string& path);

}  // namespace raw_metadata
