#include "vignprofile/profile.h"

#include "common/report.h"

#include <algorithm>

namespace {

std::string number(double v) { return format("%.9g", v); }

}  // namespace

Command profile_command(const Programs& programs, const std::string& dir, const std::vector<Setting>& settings,
                        const std::vector<RunFolder>& folders, const std::vector<std::size_t>& entries,
                        const std::vector<Image>& images, const std::string& output, const std::string& errors) {
    // vignexport's options hold for every run folder after them until given
    // again, so each folder is preceded by all of them; --from cannot be
    // taken back, so the settings of TIFFs, which have no raw file to take
    // it from, come first.
    std::vector<std::size_t> order = entries;
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !settings[i].shots.front().raw; });
    std::vector<std::string> args = {"lensfun"};
    for (std::size_t i : order) {
        const Setting& s = settings[i];
        const Shot& shot = s.shots.front();
        args.insert(args.end(), {"--maker", s.lens.maker, "--model", s.lens.model, "--mount",
                                 s.lens.mount.empty() ? "Generic" : s.lens.mount, "--crop", number(s.lens.crop),
                                 "--focal", number(s.focal), "--aperture", number(s.aperture), "--distance",
                                 number(s.distance > 0 ? std::min(s.distance, infinity_distance) : infinity_distance),
                                 "--aspect", format("%g:%g", shot.frame_width, shot.frame_height)});
        if (shot.raw) args.insert(args.end(), {"--from", images[s.images.front()].absolute});
        args.push_back(folders[i].path());
    }
    return Command{programs.vignexport, args, dir, output, errors};
}
