// Lens lists on which the fast evaluation and writers must give exactly
// what the straightforward ones give: ties, lenses that drop out, lenses
// nearly tied, lenses that all win somewhere, and values the formulas do
// not expect.
#pragma once

#include "blurmap/lens_list.h"

#include <memory>
#include <string>
#include <vector>

namespace lens_lists {

struct Case {
    std::string what;
    std::string lenses;   // the content of lenses.txt
    std::string DOF_min;  // the command-line argument
    int size;             // number of lens lines, a measure of the run time
};

// Reads `text` as the content of lenses.txt into a new lens table.
std::unique_ptr<LensList> read(const std::string& text);

// `count` lenses of common focal lengths and apertures, drawn from `seed`.
std::string random_lenses(int count, unsigned seed, const std::string& crop_factor = "1");

// The cases, each small enough to run the reference build often, and one
// of 1000 lenses.
std::vector<Case> differential_cases();

}  // namespace lens_lists
