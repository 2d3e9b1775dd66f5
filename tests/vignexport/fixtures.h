// What the tests of vignexport share: vign_params.dat files of designed
// curves, and running the built program on them.
#pragma once

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vignexport_test {

// A vign_params.dat as shadecurve lays it out: "%4d" and three "%15.7E"
// fields, then one line of "%15.7E" fields per channel.  `coefs[c]` holds
// the Npoly coefficients of channel c + 1 (c₁ first).
std::string params_text(const std::vector<std::vector<double>>& coefs,
                        const double offsets[3] = nullptr);

// Even-powers curves ln V = a r² + b r⁴ for every channel, red, green and
// blue each a little different, c₁ set so that the constants look like
// shadecurve's.
std::vector<std::vector<double>> designed_curves(double a, double b);

// ln V(t) of channel coefficients `coef` (c₁ first) at normalised radius t.
double log_v(const std::vector<double>& coef, double t, double radius = 1);

// The normalised radius of the centre of pixel `row`, `col` in a frame of
// `width` × `height`: 1 at the frame's corner, the half-diagonal.
double pixel_radius(std::uint32_t row, std::uint32_t col, std::uint32_t width, std::uint32_t height);

// Runs the built vignexport with `args` in `dir`, with `options` (whose cwd
// `dir` replaces).
test_support::RunResult vignexport(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                   test_support::RunOptions options = {});

}  // namespace vignexport_test
