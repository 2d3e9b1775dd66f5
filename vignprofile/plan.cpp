/*
 * Decides for each setting whether its run folder can be kept, by holding the state recorded there
 * against the options and images of now, and deletes what a killed run left. Settings, folders and
 * plans correspond by index. A state that can't be read leads to a new measurement, not to an
 * error. The only file written here is a state whose images were merely touched.
 */
#include "vignprofile/plan.h"

#include "vignprofile/falloff.h"
#include "vignprofile/files.h"
#include "vignprofile/setting_run.h"

#include "common/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool read_run_state(const std::string& folder, RunState& state) {
    std::ifstream in(folder + "/" + state_file, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_state(text.str(), state);
}

// Several settings may share a lens, so the set has each lens folder gone through once. Only names
// of the forms tested below are removed: "report.txt.partial-7" goes, "report.txt" stays.
void clear_leftovers(const std::string& dir, const std::vector<RunFolder>& folders) {
    // The folders settings are made in or moved aside into.
    std::set<std::string> lenses;
    for (const RunFolder& f : folders) lenses.insert(f.lens);
    for (const std::string& lens : lenses)
        for (const std::string& name : entries_of(dir + "/" + lens))
            if (name[0] == '.' && (ends_with(name, ".vignprofile-partial") || ends_with(name, ".vignprofile-old")))
                remove_tree(dir + "/" + lens + "/" + name);
    // write_whole_file's temporary files, which only a SIGKILL leaves: of a
    // state written afresh, of the profile's own files; and the folder the
    // picture is drawn in.
    auto remove_partials = [&](const std::string& folder, const std::vector<std::string>& files) {
        for (const std::string& name : entries_of(folder)) {
            bool ours = name[0] == '.' && ends_with(name, ".vignprofile-partial");
            for (const std::string& file : files) ours = ours || name.rfind(file + ".partial-", 0) == 0;
            if (ours) remove_tree(folder + "/" + name);
        }
    };
    for (const RunFolder& f : folders) remove_partials(dir + "/" + f.path(), {state_file});
    remove_partials(dir, {"lensfun.xml", "report.txt", corner_data, curves_data, state_file});
}

// The order of the tests matters: a folder without a state file is blocked before `redo` is looked
// at, so `redo` can't have it measured over.
std::vector<Plan> plan_settings(const std::string& dir, const std::vector<Setting>& settings,
                                const std::vector<RunFolder>& folders, const std::vector<Image>& images, int npoly,
                                const std::string& recipe, bool redo) {
    std::vector<Plan> plans;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const std::string folder = dir + "/" + folders[i].path();
        if (!exists(folder)) {
            plans.push_back(Plan::measure);
            continue;
        }
        // A run folder is ours when it holds a state file, whichever
        // version wrote it; anything else of that name is the user's.
        if (!exists(folder + "/" + state_file)) {
            plans.push_back(Plan::blocked);
            continue;
        }
        RunState recorded;
        std::vector<Stamp> now;
        bool readable = read_run_state(folder, recorded);
        for (std::size_t k : settings[i].images) {
            Stamp s;
            // stamp_of() stands first so that it is called for every image, even after a failure;
            // `now` gets one stamp per image either way.
            readable = stamp_of(images[k].absolute, s) && readable;
            s.path = images[k].absolute;
            now.push_back(s);
        }
        const Freshness f = !readable || redo ? Freshness::changed
                                              : compare_state(recorded, setting_text(settings[i], npoly, recipe), now);
        if (f == Freshness::touched) {
            // Relies on compare_state() answering touched only when the recorded images are those
            // of `now`, in the same order.
            for (std::size_t k = 0; k < now.size(); ++k) recorded.images[k] = now[k];
            write_whole_file_or_fail(folder + "/" + state_file, state_text(recorded));
        }
        plans.push_back(f == Freshness::changed ? Plan::measure : Plan::up_to_date);
    }
    return plans;
}
