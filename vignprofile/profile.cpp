#include "vignprofile/profile.h"

#include "vignprofile/files.h"

#include "common/report.h"

#include <algorithm>

namespace {

std::string number(double v) { return format("%.9g", v); }

}  // namespace

Command profile_command(const Session& session, const std::vector<std::size_t>& entries, const std::string& output,
                        const std::string& errors) {
    // vignexport's options hold for every run folder after them until given
    // again, so each folder is preceded by all of them; --from cannot be
    // taken back, so the settings of TIFFs, which have no raw file to take
    // it from, come first.
    const std::vector<Setting>& settings = session.settings;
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
        if (shot.raw) args.insert(args.end(), {"--from", session.images[s.images.front()].absolute});
        args.push_back(session.folders[i].path());
    }
    return Command{session.programs->vignexport, args, session.dir, output, errors, {}};
}

ProfileStep prepare_profile(const Session& session, const std::vector<SettingResult>& results) {
    ProfileStep step;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile) step.entries.push_back(i);
    if (step.entries.empty()) return step;
    step.output = temporary_file();
    step.errors = temporary_file();
    step.command = profile_command(session, step.entries, step.output, step.errors);
    return step;
}

std::string finish_profile(const Session& session, const ProfileStep& step, const Outcome& o,
                           std::vector<std::string>& warnings) {
    const std::string path = session.dir + "/lensfun.xml";
    if (step.entries.empty()) {
        remove_file(path);
        return "No lensfun.xml: no setting went into the profile.";
    }
    const std::string document = read_text(step.output), said = read_text(step.errors);
    remove_file(step.output);
    remove_file(step.errors);
    if (!o.not_started.empty()) fail("vignexport: %s", o.not_started.c_str());
    if (o.signal != 0 || o.status != 0)
        fail("vignexport lensfun refused the run folders: %s",
             said.empty() ? format("status %d, signal %d", o.status, o.signal).c_str()
                          : said.substr(0, said.find('\n')).c_str());
    const std::vector<std::string> told = said_lines(said, "vignexport");
    warnings.insert(warnings.end(), told.begin(), told.end());
    write_if_changed(path, document);
    const std::size_t n = step.entries.size();
    return format("lensfun.xml: %zu entr%s of the lens database (copy it into lensfun's user folder,\n"
                  "~/.local/share/lensfun/, for darktable and RawTherapee).",
                  n, n == 1 ? "y" : "ies");
}
