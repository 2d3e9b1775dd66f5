// The rings of a setting's repeated images made one set: ring by ring, the
// geometric mean of each level over the images.  shadecurve fits the
// logarithms, so the fit of the combined rings is the fit of the mean of
// the images' logarithms, and a change of exposure between the images
// (a factor on every level of one image) moves the level alone, never the
// shape, and leaves no trace in the residuals.
#pragma once

#include <string>
#include <vector>

// The rings flatrings measures: of equal width in r from 0 to 1, as many
// as vignprofile asks it for.  A ring's record is known by the ring its
// mean r falls into.
inline constexpr int flatrings_rings = 100;

// Combines the texts `rings` of flatrings' records (r, then three and
// three levels) into one text of records in flatrings' layout, one for each
// ring that every text holds: r the mean of their r, each level the
// geometric mean of theirs.  False, with `error` naming the text (by its
// entry of `names`) and line, when a text holds anything else.
bool combine_rings(const std::vector<std::string>& rings, const std::vector<std::string>& names,
                   std::string& combined, std::string& error);
