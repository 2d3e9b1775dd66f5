// What a run or the photo to correct says about its picture, from its raw
// file (--from) or the options in its place.
#pragma once

#include "vignexport/image_size.h"

#include <string>

// From the raw file and the options --size, --frame and --aspect, which
// win; picture_of() in from_image.h puts it together.
struct Picture {
    ImageSize active;          // the measured area (r = 1 at its corner); 0 × 0: not known
    // The frame converters show: its half-diagonal over the active area's,
    // and how it was found ("" for the whole active area).
    double frame_scale = 1;
    std::string frame;
    std::string cfa;           // the file's 2 × 2 pattern; "" when there is no file
    std::string cfa_kind;      // the file's other pattern, when it is not 2 × 2
    // Red, green and blue in the one luminance curve, and where they are from.
    double luminance[3] = {0.2126, 0.7152, 0.0722};
    std::string luminance_source = "Rec. 709's, as no camera colour matrix was given";
    bool luminance_from_camera = false;
    double aspect = 1.5;       // long side over short side of the frame
    double focal = 0, f_number = 0, distance = 0;  // 0: not known
    std::string camera_maker, camera_model;        // "": not known
};

