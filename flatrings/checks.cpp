/*
 * Judges a picture by its ring statistics. check_exposure totals the clipped values, takes the
 * first ring with enough values as the centre, and ends the run if that ring is overexposed or too
 * dark; a high clipped share elsewhere only warns. ring_usable separately tests one ring index
 * across several pictures.
 */
#include "flatrings/checks.h"

#include "common/report.h"

Exposure check_exposure(const Picture& p, const std::vector<RingLevels>& rings) {
    Exposure e;
    const char* file = p.file.c_str();
    std::uint64_t sites[channel_count] = {}, clipped[channel_count] = {};
    for (const RingLevels& ring : rings)
        for (unsigned c = 0; c < channel_count; ++c) {
            sites[c] += ring.sites[c];
            clipped[c] += ring.clipped[c];
        }
    // A channel without any values gets a share of 0 rather than a division by zero.
    for (unsigned c = 0; c < channel_count; ++c)
        e.clipped_share[c] = sites[c] ? static_cast<double>(clipped[c]) / static_cast<double>(sites[c]) : 0;

    unsigned k = 0;
    // Counts clipped values too, so a blown centre is still chosen and reported as overexposed,
    // not passed over for a ring further on.
    auto holds_enough = [](const RingLevels& ring) {
        for (unsigned c = 0; c < channel_count; ++c)
            if (ring.sites[c] < min_ring_values) return false;
        return true;
    };
    while (k < rings.size() && !holds_enough(rings[k])) ++k;
    // An empty list of rings ends here as well, before rings[k] is read.
    if (k == rings.size())
        fail("%s: no ring holds %u values of each channel; use fewer rings", file, unsigned{min_ring_values});
    e.centre_ring = k;
    const RingLevels& centre = rings[k];
    for (unsigned c = 0; c < channel_count; ++c) {
        // Doubling keeps the test in whole numbers, and exactly half passes: of 100 values, 50
        // clipped are accepted and 51 refused.
        if (2 * centre.clipped[c] > centre.sites[c])
            fail("%s: overexposed: %.1f%% of the centre's %s values are clipped (at or above %s)", file,
                 100.0 * static_cast<double>(centre.clipped[c]) / static_cast<double>(centre.sites[c]),
                 channel_names[c], p.saturation_text.c_str());
    }
    for (unsigned c = 0; c < channel_count; ++c) {
        // Written as a negated comparison so that a NaN level is refused too; a level equal to the
        // limit passes.
        if (!(centre.level[c] >= p.dark_limit))
            fail("%s: too dark: the centre's median %s level is %.4g above black, less than %.4g", file,
                 channel_names[c], centre.level[c], p.dark_limit);
    }
    for (unsigned c = 0; c < channel_count; ++c)
        if (e.clipped_share[c] > clipped_warning_share)
            warn("%s: %.2f%% of the %s values are clipped; the rings leave them out", file,
                 100 * e.clipped_share[c], channel_names[c]);
    return e;
}

bool ring_usable(const std::vector<const std::vector<RingLevels>*>& pictures, unsigned k) {
    for (const std::vector<RingLevels>* rings : pictures) {
        // The index is not checked, so k must be below the ring count of every picture. One
        // failing channel in one picture rules the ring out for them all.
        const RingLevels& ring = (*rings)[k];
        for (unsigned c = 0; c < channel_count; ++c)
            if (ring.used(c) < min_ring_values || !(ring.level[c] > 0)) return false;
    }
    return true;
}
