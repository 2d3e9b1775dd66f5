// The flat field the raw-converter consumer tests develop: a synthetic DNG
// shaded site by site by a curve per colour that no one curve can serve,
// and the curves, for vign_params.dat.
#pragma once

#include "support/dng_writer.h"
#include "support/subprocess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shaded_flat {

inline constexpr std::uint32_t width = 600, height = 400;

// ln V = a r² + b r⁴ per colour: red falls by 0.8 EV to the corner, green
// by 1.1, blue by 1.5; the fourth line is the mean's.
extern const std::vector<std::vector<double>> curves;

// Colour filter patterns in the DNG's codes (0 red, 1 green, 2 blue).
extern const std::vector<std::uint8_t> rggb, bggr;

// A width × height sensor of the pattern `cfa`, whose camera mixes its
// colours (darktable::mixing_camera_matrix).
dng_writer::DngImage image(const std::vector<std::uint8_t>& cfa);

// Writes `file` as `image`'s flat field under `curves`: its centre comes
// out at 0.4 of a converter's range, so that a colour that one curve
// leaves brighter at the edge does not clip.
void write(const std::filesystem::path& file, const dng_writer::DngImage& image);

// Attaches the opcode list in `list_file` to `dng` with exiftool, as the
// manual says, in `list` ("OpcodeList2" or "OpcodeList3") of the first
// directory; both files are named from `dir`.
test_support::RunResult attach(const std::filesystem::path& dir, const std::string& list, const std::string& list_file,
                               const std::string& dng);

}  // namespace shaded_flat
