#include "vignprofile/profile.h"

#include "common/report.h"

namespace {

std::string number(double v) { return format("%.9g", v); }

}  // namespace

Command profile_command(const Programs& programs, const std::string& dir, const std::vector<Setting>& settings,
                        const std::vector<RunFolder>& folders, const std::vector<std::size_t>& entries,
                        const std::string& output, const std::string& errors) {
    // vignexport's options hold for every run folder after them until given
    // again, so each folder is preceded by all of them.
    std::vector<std::string> args = {"lensfun"};
    for (std::size_t i : entries) {
        const Setting& s = settings[i];
        const Shot& shot = s.shots.front();
        args.insert(args.end(), {"--maker", s.lens.maker, "--model", s.lens.model, "--mount",
                                 s.lens.mount.empty() ? "Generic" : s.lens.mount, "--crop", number(s.lens.crop),
                                 "--focal", number(s.focal), "--aperture", number(s.aperture), "--distance",
                                 number(s.distance > 0 ? s.distance : unknown_distance), "--aspect",
                                 format("%u:%u", shot.width, shot.height), folders[i].path()});
    }
    return Command{programs.vignexport, args, dir, output, errors};
}
