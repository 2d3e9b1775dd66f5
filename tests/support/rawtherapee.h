// RawTherapee as a consumer of the exported forms: a DNG developed by
// rawtherapee-cli with a settings folder, cache and home of its own in the
// test's folder (lensfun's user folder there too, as for darktable) and a
// processing profile built on the program's neutral values, into a 16-bit
// TIFF in linear sRGB, read back to be measured for flatness.
#pragma once

#include "support/developed_picture.h"

#include <filesystem>
#include <string>

namespace rawtherapee {

// The lensfun user folder rawtherapee-cli reads inside `dir` (the same as
// darktable's there): a profile copied there is found beside lensfun's own
// database.
std::filesystem::path lensfun_folder(const std::filesystem::path& dir);

// A processing profile of the neutral values with the output in linear
// sRGB and, when `lens_correction`, the lens correction of lensfun with the
// camera and lens matched from the file, correcting the vignetting only.
std::string processing_profile(bool lens_correction);

// Develops `dng` with `profile` in `dir` and reads the result back.  A
// failure of rawtherapee-cli, a TIFF that cannot be read or one that is not
// in the linear profile fails the test and returns an empty picture.
developed_picture::Picture develop(const std::filesystem::path& dir, const std::filesystem::path& dng,
                                   const std::string& profile);

}  // namespace rawtherapee
