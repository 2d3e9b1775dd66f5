/*
 * Supplies both sides of a comparison from one set of coefficients: params_text writes them as
 * vignexport's input, and log_v evaluates them so a test can darken pixels by the same curve.
 * Index 0 is the constant term, which the text carries and log_v leaves out. pixel_radius gives
 * the t that log_v takes.
 */
#include "fixtures.h"

#include <cmath>
#include <cstdio>

namespace vignexport_test {

std::string params_text(const std::vector<std::vector<double>>& coefs, const double offsets[3]) {
    char field[64];
    // The count comes from the first channel alone, so every channel needs that many coefficients.
    std::snprintf(field, sizeof field, "%4zu", coefs[0].size());
    std::string text = field;
    for (int p = 0; p < 3; ++p) {
        std::snprintf(field, sizeof field, "%15.7E", offsets != nullptr ? offsets[p] : -0.1 * p);
        text += field;
    }
    text += "\n";
    for (const std::vector<double>& line : coefs) {
        for (double c : line) {
            std::snprintf(field, sizeof field, "%15.7E", c);
            text += field;
        }
        text += "\n";
    }
    return text;
}

std::vector<std::vector<double>> designed_curves(double a, double b) {
    return {{8.06, 0, 0.95 * a, 0, b, 0},
            {8.07, 0, a, 0, b, 0},
            {8.08, 0, 1.05 * a, 0, b, 0},
            {7.67, 0, a, 0, b, 0}};
}

double log_v(const std::vector<double>& coef, double t, double radius) {
    double r = t * radius, power = 1, sum = 0;
    // Starting at index 1 keeps ln V at 0 in the centre; designed_curves(-0.8, -0.25) gives green
    // -1.05 at t = 1.
    for (std::size_t k = 1; k < coef.size(); ++k) {
        power *= r;
        sum += coef[k] * power;
    }
    return sum;
}

double pixel_radius(std::uint32_t row, std::uint32_t col, std::uint32_t width, std::uint32_t height) {
    return std::hypot(col + 0.5 - width / 2.0, row + 0.5 - height / 2.0) / std::hypot(width / 2.0, height / 2.0);
}

test_support::RunResult vignexport(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                   test_support::RunOptions options) {
    options.cwd = dir;
    return test_support::run(VIGNEXPORT_EXE, args, options);
}

}  // namespace vignexport_test
