#include "vignprofile/profile.h"

#include "vignprofile/checksum.h"
#include "vignprofile/files.h"
#include "vignprofile/plan.h"
#include "vignprofile/processes.h"
#include "vignprofile/state.h"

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
    return Command{session.programs->vignexport, args, session.dir, output, errors, "", {}};
}

namespace {

// The command as its state records it: the program, its arguments and the
// version of the one that starts it.
std::string command_text(const Command& c) {
    std::string text = "vignprofile " LENS_PROFILES_VERSION "; " + c.program;
    for (const std::string& a : c.args) {
        text += ' ';
        text += shell_quoted(a);
    }
    return text;
}

// Of what vignexport reads of the run folders: their fits, and what their
// states say of the settings (not the images' stamps: an image only
// touched says the same through --from, and one changed has a fit of its
// own).
std::uint64_t inputs_of(const Session& session, const std::vector<std::size_t>& entries) {
    std::string all;
    for (std::size_t i : entries) {
        const std::string folder = session.dir + "/" + session.folders[i].path();
        RunState state;
        if (read_run_state(folder, state)) all += state.setting + "\n";
        all += read_text(folder + "/vign_params.dat");
    }
    return text_checksum(all);
}

std::uint64_t checksum_of(const std::string& path) {
    std::uint64_t c = 0;
    return file_checksum(path, c) ? c : 0;
}

}  // namespace

ProfileStep prepare_profile(const Session& session, const std::vector<SettingResult>& results) {
    ProfileStep step;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile) step.entries.push_back(i);
    if (step.entries.empty()) return step;
    step.command = profile_command(session, step.entries, "", "");
    const std::string command = command_text(step.command);
    const std::uint64_t inputs = inputs_of(session, step.entries);
    // The same command over the same run folders, the document as it was
    // made: the document stands, and so does what vignexport said of it.
    ProfileState recorded;
    const std::string document = session.dir + "/lensfun.xml";
    if (parse_profile_state(read_text(session.dir + "/" + state_file), recorded) && recorded.command == command &&
        recorded.inputs == inputs && exists(document) && checksum_of(document) == recorded.document) {
        step.state = recorded;
        return step;
    }
    step.run = true;
    step.output = temporary_file();
    step.errors = temporary_file();
    step.command.output = step.output;
    step.command.errors = step.errors;
    step.state.command = command;
    step.state.inputs = inputs;
    return step;
}

std::string finish_profile(const Session& session, const ProfileStep& step, const Outcome& o,
                           std::vector<std::string>& warnings) {
    const std::string path = session.dir + "/lensfun.xml", state = session.dir + "/" + state_file;
    if (step.entries.empty()) {
        remove_file(path);
        remove_file(state);
        return "No lensfun.xml: no setting went into the profile.";
    }
    const std::size_t n = step.entries.size();
    const std::string made = format("lensfun.xml: %zu entr%s of the lens database (copy it into lensfun's user folder,\n"
                                    "~/.local/share/lensfun/, for darktable and RawTherapee).",
                                    n, n == 1 ? "y" : "ies");
    if (!step.run) {
        warnings.insert(warnings.end(), step.state.said.begin(), step.state.said.end());
        return made;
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
    // The state after the document: a kill between the two leaves a state
    // that does not match, and the next run starts vignexport again.
    ProfileState made_state = step.state;
    made_state.document = checksum_of(path);
    made_state.said = told;
    write_if_changed(state, profile_state_text(made_state));
    return made;
}
