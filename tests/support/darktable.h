// darktable as a consumer of the exported forms: a DNG developed headless
// by darktable-cli, with a configuration, cache and home of its own in the
// test's folder, and lensfun's user folder there too, into a linear 16-bit
// TIFF (linear Rec. 709, no module of a default workflow), read back and
// measured for flatness.
#pragma once

#include "support/developed_picture.h"

#include <array>
#include <filesystem>
#include <string>

namespace darktable {

// XYZ to camera for D65, each row scaled so that D65 white gives the
// camera's (1, 1, 1), which the test DNG's AsShotNeutral says it is: a
// camera whose luminance mixes its three colours, for DngImage::color_matrix.
std::array<float, 9> mixing_camera_matrix();

// The lensfun user folder darktable reads inside `dir`: a profile copied
// there is found beside lensfun's own database.
std::filesystem::path lensfun_folder(const std::filesystem::path& dir);

// The sidecar that switches on darktable 4.2's lens correction module
// (version 6 of its parameters), correcting only the vignetting, with the
// camera, lens, focal length and f-number found from the file as the
// module itself does.
std::string lens_correction_sidecar();

// Develops `dng` (with `sidecar`, when not empty) in `dir` and reads the
// result back.  A failure of darktable-cli or of the TIFF fails the test
// and returns an empty picture.
developed_picture::Picture develop(const std::filesystem::path& dir, const std::filesystem::path& dng,
                                   const std::string& sidecar = "");

}  // namespace darktable
