#include "lens_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace lens_lists {

std::unique_ptr<LensList> read(const std::string& text) {
    auto list = std::make_unique<LensList>();
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(in, nullptr);
    EXPECT_EQ(read_lenses(in, *list), ListRead::complete);
    std::fclose(in);
    return list;
}

namespace {

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// One lens line; the name is `prefix` and the number k.
std::string line(const char* prefix, int k, double focal_mm, double fnum_min, double fnum_max) {
    std::string text = prefix;
    if (k >= 0) text.append(std::to_string(k));
    text.append(" ").append(number(focal_mm)).append(" ").append(number(fnum_min));
    text.append(" ").append(number(fnum_max)).append("\n");
    return text;
}

// Lenses in pairs and trios that give the same figure wherever all of them
// give DOF_min (the same focal length and widest aperture), but not the
// same narrowest one, so that some drop out of rows where the others stay.
std::string twins() {
    std::string text = "1\n";
    text += line("A85", -1, 85, 1.4, 16);
    text += line("B85", -1, 85, 1.4, 16);  // the same lens twice
    text += line("C85", -1, 85, 1.4, 4);
    text += line("A50", -1, 50, 1.8, 22);
    text += line("B50", -1, 50, 1.8, 11);
    text += line("C50", -1, 50, 1.8, 2.8);
    text += line("A135", -1, 135, 2, 22);
    text += line("B135", -1, 135, 2, 5.6);
    return text;
}

// Lenses a relative 1e-15 to 1e-8 apart in focal length or f-number: the
// figures of neighbours differ in the last bits, where pruning must not
// decide anything.
std::string near_ties(int count) {
    std::string text = "1\n";
    for (int k = 0; k < count; ++k) {
        double step = std::pow(10.0, -15 + (k % 8));
        double focal = 85 * (1 + (k % 3) * step);
        double fnum = 1.4 * (1 + ((k / 3) % 3) * step);
        text += line("N", k, focal, fnum, 16);
    }
    return text;
}

// Three lenses one unit in the last place apart in focal length or
// f-number: at the ends of the stretches of a row their figures differ by
// zero to four units in the last place, mostly, and which of them is
// highest changes from column to column with the rounding of each figure.
// A lens beaten by the other two at both ends of a stretch is often the
// best at a column inside it: only a pruning margin above the rounding
// error keeps it in.
std::string rounding_guard() {
    return "1\n"
           "G1 85.000000000000014 1.3999999999999997 16\n"
           "G2 84.999999999999986 1.3999999999999999 16\n"
           "G3 85.000000000000014 1.3999999999999999 16\n";
}

// Focal lengths that grow a little faster than the f-numbers: without a
// depth of field to give, each lens has the highest figure somewhere
// along a row, the shortest at the near background, the longest at the far.
std::string envelope(int count) {
    std::string text = "1\n";
    for (int k = 0; k < count; ++k) {
        text += line("E", k, 20 * std::pow(1.004, k), 1.2 * std::pow(1.002, k), 22);
    }
    return text;
}

// Values that the formulas do not expect, among ordinary lenses: zero,
// negative, infinite and not-a-number focal lengths and f-numbers, tiny
// and huge ones, and blank lens lines.
std::string odd(const std::string& crop_factor) {
    return std::string(crop_factor).append(
           "\n"
           "A50 50 1.8 22\n"
           "\n"
           "Zero 0 0 0\n"
           "Neg -50 1.8 22\n"
           "NegF 50 -1.8 22\n"
           "NegMax 50 1.8 -22\n"
           "NaNF 50 nan 22\n"
           "NaNFocal nan 1.8 22\n"
           "InfFocal inf 1.8 22\n"
           "InfF 50 inf inf\n"
           "   \n"
           "Tiny 1e-300 1.8 22\n"
           "Huge 1e300 1.8 22\n"
           "SubF 50 1e-310 22\n"
           "B85 85 1.4 16\n"
           "B85again 85 1.4 16\n"
           "C135 135 2 22\n");
}

}  // namespace

std::string random_lenses(int count, unsigned seed, const std::string& crop_factor) {
    static const double focals[] = {14, 20, 24, 28, 35, 40, 50, 58, 85, 100, 105, 135, 180, 200, 300, 400, 600};
    static const double widest[] = {0.95, 1.2, 1.4, 1.8, 2, 2.8, 4, 5.6};
    static const double narrowest[] = {8, 11, 16, 22, 32};
    std::mt19937 draw(seed);
    std::string text = std::string(crop_factor).append("\n# drawn lenses\n");
    for (int k = 0; k < count; ++k) {
        double focal = focals[draw() % std::size(focals)];
        // Some exact repeats, most a little off the nominal focal length.
        if (draw() % 4 != 0) focal *= 0.95 + static_cast<double>(draw() % 1000) * 1e-4;
        text += line("L", k, focal, widest[draw() % std::size(widest)],
                     narrowest[draw() % std::size(narrowest)]);
    }
    return text;
}

std::vector<Case> differential_cases() {
    const std::string example =
        "1.0\n# a dozen lenses on full frame\n"
        "Sigma14mm_f1.8 14 1.8 16\nSamyang24mm_f1.4 24 1.4 22\nSigma35mm_f1.4 35 1.4 16\n"
        "Nifty50mm_f1.8 50 1.8 22\nSigma50mm_f1.4 50 1.4 16\nCanon85mm_f1.2 85 1.2 16\n"
        "Macro100mm_f2.8 100 2.8 32\nSony135mm_f1.8 135 1.8 22\nZoom24-70_at24 24 2.8 22\n"
        "Zoom24-70_at70 70 2.8 22\nZoom70-200_at70 70 2.8 22\nZoom70-200_at200 200 2.8 32\n";
    return {
        {"example", example, "0.1", 12},
        {"example without depth of field", example, "0", 12},
        {"example with a negative depth of field", example, "-0.5", 12},
        {"single lens", "1\nB85 85 1.4 16\n", "0.1", 1},
        {"single lens wide open", "1\nB85 85 1.4 16\n", "0", 1},
        {"blank lens lines", "1\n\nA50 50 1.8 22\n\n  \nB85 85 1.4 16\n\n", "0.1", 5},
        {"twins", twins(), "0.1", 8},
        {"twins wide open", twins(), "0", 8},
        {"twins, deep field", twins(), "0.5", 8},
        {"near ties", near_ties(48), "0.1", 48},
        {"near ties wide open", near_ties(48), "0", 48},
        {"rounding guard wide open", rounding_guard(), "0", 3},
        {"rounding guard", rounding_guard(), "0.1", 3},
        {"envelope wide open", envelope(120), "0", 120},
        {"envelope", envelope(120), "0.05", 120},
        {"odd values", odd("1"), "0.1", 17},
        {"odd values wide open", odd("1"), "0", 17},
        {"odd values, APS-C", odd("1.5"), "0.3", 17},
        {"odd values, zero crop factor", odd("0"), "0.1", 17},
        {"odd values, negative crop factor", odd("-1.5"), "0.1", 17},
        {"odd values, crop factor not a number", odd("nan"), "0", 17},
        {"drawn, Micro Four Thirds", random_lenses(60, 7, "2"), "0.2", 60},
        {"drawn, depth of field not a number", random_lenses(20, 8), "nan", 20},
        {"drawn, no lens gives it", random_lenses(20, 9), "50", 20},
        {"1000 lenses", random_lenses(1000, 5), "0.1", 1000},
    };
}

}  // namespace lens_lists
