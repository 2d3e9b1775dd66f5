// What the tests of the pictures share: finding gnuplot, running a plot
// script, and reading the size of the PNG it wrote.
#pragma once

#include "support/subprocess.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plot_support {

// Why a test that draws is skipped on a machine without gnuplot.
inline constexpr const char* no_gnuplot =
    "gnuplot is not installed (Debian: apt-get install gnuplot-nox); the pictures are not tested";

// The gnuplot found on PATH, or an empty path when there is none.
const std::filesystem::path& gnuplot();

// Runs `gnuplot -c script args...` in `cwd`, as the README tells a user to.
test_support::RunResult run_script(const std::filesystem::path& script,
                                   const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd);

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PngSize&) const = default;
};

// Width and height from the IHDR chunk, which a PNG must begin with;
// nothing when the file is missing or does not begin as a PNG does.
std::optional<PngSize> png_size(const std::filesystem::path& file);

}  // namespace plot_support
