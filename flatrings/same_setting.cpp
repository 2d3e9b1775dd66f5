/*
 * Compares two photos by lens name, focal length and f-number, and a difference in one of them is
 * enough to stop the run.
 */
#include "flatrings/same_setting.h"

#include "common/report.h"

#include <algorithm>
#include <cmath>

namespace {

// The tolerance scales with the larger value: 50 and 50.4 pass, as 0.4 is below 0.504, while 50
// and 51 are apart.
bool apart(double x, double y) {
    return x > 0 && y > 0 && std::fabs(x - y) > setting_tolerance * std::max(x, y);
}

}  // namespace

void check_same_setting(const Photo& a, const Photo& b) {
    const raw_metadata::RawMetadata &m = a.metadata, &n = b.metadata;
    const bool other_lens = !m.lens.empty() && !n.lens.empty() && m.lens != n.lens;
    if (other_lens || apart(m.focal_length_mm, n.focal_length_mm) || apart(m.f_number, n.f_number))
        fail("%s (%s) and %s (%s) are not one setting of the lens: channel 4 would come from the one and channels 1 "
             "to 3 from the other; measure each setting on its own", a.picture.file.c_str(), a.description.c_str(),
             b.picture.file.c_str(), b.description.c_str());
}
