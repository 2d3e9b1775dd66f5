// A small uncompressed colour-filter-array DNG, written with libtiff, that
// LibRaw opens as a camera raw file: the test-side stand-in for a
// photograph of a flat field.  The caller gives the sensor count of every
// site, so a test can lay down any fall-off, noise, dust, clipping or hot
// pixels it needs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dng_writer {

// What the file says about itself.  Defaults: a 600 x 400 RGGB sensor of
// 12 bits with its black at 256, a 50 mm f/4 lens.
struct DngImage {
    std::uint32_t width = 600;   // sites per row
    std::uint32_t height = 400;  // rows
    // The filter array, `cfa_rows` x `cfa_cols` sites row by row, each 0 red,
    // 1 green or 2 blue (the DNG CFAPattern codes).  {0,1,1,2} is RGGB;
    // a 6 x 6 pattern makes an X-Trans-like sensor.
    std::uint16_t cfa_rows = 2;
    std::uint16_t cfa_cols = 2;
    std::vector<std::uint8_t> cfa = {0, 1, 1, 2};
    // One black level for every site, or a 2 x 2 pattern of four (row by
    // row, repeating over the sensor from its top-left site).
    std::vector<std::uint16_t> black = {256};
    std::uint16_t white = 4095;  // the saturation level
    std::string make = "Testmaker";
    std::string model = "Flat 1";
    std::string unique_camera_model = "Testmaker Flat 1";
    std::string lens_model = "Test 50mm F4";  // empty: no LensModel tag
    double focal_length_mm = 50;               // 0: no FocalLength tag
    double f_number = 4;                       // 0: no FNumber tag
    double subject_distance_m = 0;             // 0: no SubjectDistance tag
    std::uint16_t focal_length_35mm = 0;       // 0: no FocalLengthIn35mmFilm tag
    // The sensing area inside the stored sites, top, left, bottom, right;
    // all zero: no ActiveArea tag, every stored site is active.
    std::array<std::uint32_t, 4> active_area = {};
    // The frame a converter shows, inside the active area: DefaultCropOrigin
    // (across, down) and DefaultCropSize (width, height); a zero size: no
    // such tags.
    std::array<double, 2> default_crop_origin = {};
    std::array<double, 2> default_crop_size = {};
    // ColorMatrix1, XYZ to camera row by row, for D65.
    std::array<float, 9> color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The sensor count of the site at `row`, `col` (0-based, from the top left).
using SiteLevel = std::function<std::uint16_t(std::uint32_t row, std::uint32_t col)>;

// Writes `file` as a DNG of `image` with the counts `level` gives, a row at a
// time (so a large sensor needs no buffer of its own).  Throws
// std::runtime_error naming the file when libtiff cannot write it or the
// image is inconsistent.
void write_dng(const std::filesystem::path& file, const DngImage& image, const SiteLevel& level);

// The same with the counts laid out row by row in `sites` (width x height).
void write_dng(const std::filesystem::path& file, const DngImage& image, const std::vector<std::uint16_t>& sites);

}  // namespace dng_writer
