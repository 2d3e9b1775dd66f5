// How each image was taken, from its file's metadata and the options given
// before it, and the settings they make: the images of one lens at one
// focal length, f-number and focus distance.
#pragma once

#include "vignprofile/images.h"

#include <string>
#include <vector>

// A lens as the profile names it: one <lens> of the lens database.
struct Lens {
    std::string maker, model;
    std::string mount;  // empty: vignexport's Generic
    double crop = 0;    // crop factor of the camera it was measured on
};

bool operator==(const Lens& a, const Lens& b);
bool operator<(const Lens& a, const Lens& b);

// What one image's file and options say.
struct Shot {
    Lens lens;
    double focal = 0, aperture = 0;
    double distance = 0;         // metres; 0 where neither the file nor an option tells
    unsigned width = 0, height = 0;  // the visible area, in pixels
    double frame_width = 0, frame_height = 0;  // the frame raw converters show (a DNG's DefaultCrop)
    bool raw = false;            // a camera raw file (else a TIFF)
    // The luminance of the camera's red, green and blue, from its colour
    // matrix, when the raw file's camera has one.
    double luminance[3] = {};
    bool luminance_known = false;
};

// The lens database's distance for infinity focus, which it also takes for
// a distance it is not told: a file's infinity and an unknown distance are
// the same setting to it.
inline constexpr double infinity_distance = 1000;

struct Setting {
    Lens lens;
    double focal = 0, aperture = 0, distance = 0;  // those of its first image
    std::vector<std::size_t> images;               // indices into the run's images, in their order
    std::vector<Shot> shots;                       // what each of them says, in the same order
};

// Relative tolerances within which two values are one setting, and within
// which a file's value agrees with an option.  Focal lengths are recorded
// to a millimetre or better.  An f-number is recorded as the nominal value
// (5.6) or as the exact power of √2 (5.66), 1% apart, while neighbouring
// third stops lie 12% apart: 3% is about a twelfth of a stop.  Focus
// distances are coarse in most files, and the lens database weighs them
// as 0.1/d, in which 5% of any distance is too little to matter.
inline constexpr double focal_tolerance = 0.01;
inline constexpr double aperture_tolerance = 0.03;
inline constexpr double distance_tolerance = 0.05;
// A file's crop factor is its 35 mm equivalent focal length, in whole
// millimetres, over its focal length: 3% off at 18 mm.  Crop factors of
// cameras lie 6% apart or more (1.5 and 1.6): 5% tells them apart.
inline constexpr double crop_tolerance = 0.05;

// Whether a and b (both positive) lie within `tolerance` of each other,
// relative to the smaller.
bool close(double a, double b, double tolerance);

// Reads how `image` was taken: its metadata (a raw file through LibRaw; a
// TIFF records only its size) with what its options supply.  False, with
// `reason` set, when the file is neither a raw file nor a TIFF, cannot be
// read, disagrees with an option, or leaves something the profile needs
// unknown.
bool read_shot(const Image& image, Shot& shot, std::string& reason);

// The settings of the images that read_shot() takes, sorted by lens,
// focal length, f-number and distance; the others go to `refused`.
std::vector<Setting> group_settings(const std::vector<Image>& images, std::vector<Refusal>& refused);
