// What a flat field must pass before its rings are worth fitting: not
// overexposed, not too dark; and the share of clipped values a user
// should hear about.
#pragma once

#include "flatrings/picture.h"
#include "flatrings/rings.h"

#include <vector>

// A ring channel with fewer unclipped values than this is left out: the
// median of n noisy values scatters by about 1.25 sigma / sqrt(n), an
// eighth of the noise at 64.
constexpr std::uint64_t min_ring_values = 64;

// Above this share of a channel's values clipped (inside r = 1) the run
// warns: a few hot pixels stay below it, a blown highlight does not.
constexpr double clipped_warning_share = 0.01;

struct Exposure {
    double clipped_share[channel_count] = {};  // of all values inside r = 1
    unsigned centre_ring = 0;                  // the innermost ring with min_ring_values of each channel
};

// Checks `rings` of `picture`; ends the run naming the file when more than
// half of the centre ring is clipped in a channel, or its median level in
// a channel lies less than picture.dark_limit above black, or no ring has
// enough values; warns when a channel's clipped share passes the limit.
Exposure check_exposure(const Picture& picture, const std::vector<RingLevels>& rings);

// Whether ring k of every picture in `pictures` has min_ring_values
// unclipped values of each channel, all with a level above black.
bool ring_usable(const std::vector<const std::vector<RingLevels>*>& pictures, unsigned k);
