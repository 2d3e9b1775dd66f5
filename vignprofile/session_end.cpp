/*
 * Moves the end of a session forward by one step per call, with all progress kept in SessionEnd. A
 * call first takes in the process that ended, then reads newly checked settings, and starts the
 * picture and the profile once their conditions hold. A step that needs no process finishes within
 * the same call. When both are done, the report is written and the job is over.
 */
#include "vignprofile/session_end.h"

#include "vignprofile/files.h"

#include "common/whole_file.h"

namespace {

// An index past the end of runs means no run this session: with two runs and run_of {0, 2, 1},
// setting 1 counts as in place from the start.
bool in_making(const SessionEnd& end, std::size_t i) {
    return end.run_of[i] < end.runs->size() && !(*end.runs)[end.run_of[i]].in_place;
}

}  // namespace

Step session_end_step(SessionEnd& end, const Ended* ended) {
    const Session& s = *end.session;
    if (ended != nullptr && end.picture_begun && !end.picture_done && ended->process == end.picture_process) {
        end.picture_said = finish_falloff(s, end.picture, ended->outcome, end.picture_warnings);
        end.picture_done = true;
    }
    if (ended != nullptr && end.profile_begun && !end.profile_done && ended->process == end.profile_process) {
        end.profile_said = finish_profile(s, end.profile, ended->outcome, end.profile_warnings);
        end.profile_done = true;
    }
    Step next;
    bool checked = true, placed = true;
    end.results.resize(s.settings.size());
    end.read.resize(s.settings.size(), false);
    for (std::size_t i = 0; i < s.settings.size(); ++i) {
        const SettingRun* run = in_making(end, i) ? &(*end.runs)[end.run_of[i]] : nullptr;
        placed = placed && run == nullptr;
        checked = checked && (run == nullptr || run->checked);
        if (end.read[i] || (run != nullptr && !run->checked)) continue;
        // A setting still being made passes its state from memory, because its state file is
        // written only just before the folder is moved.
        end.results[i] = result_of(s, i, run != nullptr ? run->work : "", run != nullptr ? &run->state : nullptr);
        end.read[i] = true;
    }
    // The picture needs each setting's fit and verdict, not its own picture.
    if (!end.picture_begun && checked) {
        end.picture_begun = true;
        end.picture = prepare_falloff(s, end.results);
        if (end.picture.draw) {
            // Numbers follow the order of next.start: if both steps start in one call, the picture
            // is 0 and the profile 1.
            end.picture_process = end.started++;
            next.start.push_back(end.picture.command);
        } else {
            end.picture_said = finish_falloff(s, end.picture, Outcome{}, end.picture_warnings);
            end.picture_done = true;
        }
    }
    // vignexport reads the run folders where they stand.
    if (!end.profile_begun && placed) {
        // With no setting in making, the loop above has read every result and checked holds too,
        // so the picture has already begun.
        end.profile_begun = true;
        // The states as recorded, with what the picture of each single
        // setting left in them; the figures as read.
        for (std::size_t i = 0; i < s.settings.size(); ++i) end.results[i] = result_of(s, i, "", nullptr, &end.results[i]);
        end.profile = prepare_profile(s, end.results);
        if (end.profile.run) {
            end.profile_process = end.started++;
            next.start.push_back(end.profile.command);
        } else {
            end.profile_said = finish_profile(s, end.profile, Outcome{}, end.profile_warnings);
            end.profile_done = true;
        }
    }
    if (end.picture_done && end.profile_done) {
        std::vector<std::string> warnings = end.profile_warnings;
        warnings.insert(warnings.end(), end.picture_warnings.begin(), end.picture_warnings.end());
        write_if_changed(s.dir + "/report.txt",
                         report_text(s, end.results, end.profile_said + "\n" + end.picture_said, warnings));
        next.over = true;
    }
    return next;
}

void abandon_session_end(const SessionEnd& end) {
    // Only a step whose process has not been taken in is cleared; a finished one keeps its files.
    if (end.picture_begun && !end.picture_done && end.picture.draw) {
        remove_tree(end.picture.work);
        remove_file(end.picture.errors);
    }
    if (end.profile_begun && !end.profile_done && end.profile.run) {
        remove_file(end.profile.output);
        remove_file(end.profile.errors);
    }
}
