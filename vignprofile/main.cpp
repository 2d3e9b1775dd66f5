// vignprofile [OPTION...] FLAT... -o DIR: a whole vignetting session, from
// flat-field photographs to one lens profile.  It reads how each image was
// taken, groups the images into settings, runs flatrings and shadecurve for
// each setting in a run folder of its own (settings side by side), and
// writes the lens database document, the report and the pictures.
#include "vignprofile/command_line.h"
#include "vignprofile/files.h"
#include "vignprofile/falloff.h"
#include "vignprofile/images.h"
#include "vignprofile/job_runner.h"
#include "vignprofile/plan.h"
#include "vignprofile/processes.h"
#include "vignprofile/profile.h"
#include "vignprofile/progress.h"
#include "vignprofile/report.h"
#include "vignprofile/session.h"
#include "vignprofile/session_end.h"
#include "vignprofile/run_folders.h"
#include "vignprofile/setting_run.h"
#include "vignprofile/settings.h"

#include "common/process_start.h"
#include "common/report.h"
#include "common/text.h"
#include "common/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder this program runs from, taken from the kernel's link to the running file. readlink()
// writes no end mark, so one byte of the buffer is kept back for it. /opt/x/bin/vignprofile gives
// /opt/x/bin; when the link can't be read, the current folder stands in.
std::string program_folder() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = '\0';
    std::string path = self;
    return path.substr(0, path.rfind('/'));
}

// Without one of the three programs the run ends here; without gnuplot it goes on. On return
// either `gnuplot` is set or `no_pictures` says why there will be no pictures.
Programs find_programs() {
    Programs p;
    p.flatrings = find_program("flatrings");
    p.shadecurve = find_program("shadecurve");
    p.vignexport = find_program("vignexport");
    const std::pair<const char*, const std::string*> needed[] = {
        {"flatrings", &p.flatrings}, {"shadecurve", &p.shadecurve}, {"vignexport", &p.vignexport}};
    for (const auto& [name, path] : needed)
        if (path->empty()) fail("cannot find %s, beside vignprofile or on PATH", name);
    // The scripts beside the programs as installed (and as the build lays
    // them out): PREFIX/bin/ and PREFIX/share/lens-profiles/plots/.
    p.plots = program_folder() + "/../share/lens-profiles/plots";
    // GNUPLOT names another gnuplot, as it does for the project's scripts.
    const char* named = std::getenv("GNUPLOT");
    // A GNUPLOT that is set but empty counts as unset.
    const std::string gnuplot = named != nullptr && *named != '\0' ? named : "gnuplot";
    // A bare name is looked up as the other programs are. One with a slash is a path from the
    // current folder and is made absolute, because a child changes to its command's folder before
    // the exec and a relative path would then lead elsewhere.
    if (gnuplot.find('/') == std::string::npos) {
        p.gnuplot = find_program(gnuplot);
    } else if (::access(gnuplot.c_str(), X_OK) == 0) {
        char* real = ::realpath(gnuplot.c_str(), nullptr);
        p.gnuplot = real != nullptr ? real : gnuplot;
        std::free(real);
    }
    if (p.gnuplot.empty() && gnuplot != "gnuplot") {
        p.no_pictures = "GNUPLOT=" + escaped_for_terminal(gnuplot) + " is no program that can be run";
    } else if (p.gnuplot.empty()) {
        p.no_pictures = "gnuplot is not installed (on Debian or Ubuntu: sudo apt-get install gnuplot-nox)";
    } else if (::access((p.plots + "/falloff.gp").c_str(), R_OK) != 0) {
        p.no_pictures = "the picture scripts are not in " + p.plots;
        // Cleared although gnuplot was found, to keep the rule that a reason in `no_pictures` goes
        // with an empty `gnuplot`.
        p.gnuplot.clear();
    }
    return p;
}

// DIR, made when missing (with the folders above it), as an absolute path.
std::string make_output_folder(const std::string& dir) {
    // The error isn't acted on by itself: stat() decides whether the folder is there. It is kept
    // for the message, since it tells why the making failed, where errno would only tell that
    // nothing is there.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        fail("cannot make the folder %s: %s", escaped_for_terminal(dir).c_str(),
             (error ? error.message() : std::string(std::strerror(errno))).c_str());
    if (!S_ISDIR(st.st_mode)) fail("-o %s is not a folder", escaped_for_terminal(dir).c_str());
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) fail("cannot read the folder %s: %s", escaped_for_terminal(dir).c_str(), std::strerror(errno));
    std::string path = real;
    std::free(real);
    return path;
}

// The profile goes into a folder of its own, never over the photographs:
// a run folder among them would be read as images by the next run.
void refuse_output_among_inputs(const CommandLine& cl, const std::string& dir) {
    // Device and inode are compared rather than the paths, so a link to the folder or another
    // spelling of it is recognised too. The output folder must already exist for this.
    struct stat out {};
    ::stat(dir.c_str(), &out);
    for (const Flat& flat : cl.flats) {
        struct stat in {};
        if (::stat(flat.path.c_str(), &in) == 0 && S_ISDIR(in.st_mode) && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            fail_usage("-o %s is the folder of the images %s: give the profile a folder of its own",
                       escaped_for_terminal(cl.output).c_str(), escaped_for_terminal(flat.path).c_str());
    }
}

// How many settings may run at once: as many as asked for, or one per core when `cl.jobs` is 0,
// but no more than there are to measure. With 8 cores, 3 settings and no number asked for it is 3;
// with nothing to measure it is still 1.
unsigned parallel_jobs(const CommandLine& cl, std::size_t cores, std::size_t to_measure) {
    std::size_t jobs = cl.jobs != 0 ? cl.jobs : cores;
    if (jobs > to_measure) jobs = to_measure;
    return static_cast<unsigned>(jobs == 0 ? 1 : jobs);
}

// What the run says last: every refused image, and the summary line; the
// exit status.
int finish_session(const Session& s, const std::vector<SettingResult>& results, bool quiet) {
    // The refusals are printed even in a quiet run, which drops only the summary line. A single
    // one is enough to turn the exit status into exit_refused, though the profile may be written
    // all the same.
    const std::vector<Refusal> refused = all_refusals(s, results);
    for (const Refusal& r : refused)
        std::fprintf(stderr, "vignprofile: %s: refused: %s\n", escaped_for_terminal(r.image).c_str(),
                     escaped_for_terminal(r.reason).c_str());
    if (!quiet) {
        std::size_t entries = 0;
        for (const SettingResult& r : results) entries += r.in_profile;
        std::fprintf(stderr, "vignprofile: %zu of %zu settings in %s/lensfun.xml; %zu image%s refused; see %s/report.txt\n",
                     entries, results.size(), escaped_for_terminal(s.shown_dir).c_str(), refused.size(),
                     refused.size() == 1 ? "" : "s", escaped_for_terminal(s.shown_dir).c_str());
    }
    return refused.empty() ? exit_success : exit_refused;
}

}  // namespace

int main(int argc, char** argv) {
    set_program_name("vignprofile");
    start_process();
    const CommandLine cl = read_command_line(argc, argv);
    // Looked for before the output folder is made, so that a missing program leaves no new folder
    // behind.
    const Programs programs = find_programs();
    const std::string dir = make_output_folder(cl.output);
    refuse_output_among_inputs(cl, dir);

    Session session;
    session.dir = dir;
    session.shown_dir = cl.output;
    session.programs = &programs;
    session.npoly = cl.npoly;
    session.images = list_images(cl.flats, dir, session.refused, session.notes);
    session.settings = group_settings(session.images, session.refused);
    session.folders = run_folders(session.settings);
    // This must come before any setting is run: it goes by name alone and would remove the folders
    // this run is working in.
    clear_leftovers(dir, session.folders);
    session.plans = plan_settings(dir, session.settings, session.folders, session.images, cl.npoly,
                                   recipe_of(programs), cl.redo);

    // Gives the setting of each run. With plans measure, up_to_date, measure it holds 0 and 2, so
    // run 1 measures setting 2.
    std::vector<std::size_t> to_measure;
    for (std::size_t i = 0; i < session.plans.size(); ++i)
        if (session.plans[i] == Plan::measure) to_measure.push_back(i);
    // Made at its full size here and not resized later: `end` points to it, and the job steps work
    // on its elements in place.
    std::vector<SettingRun> runs(to_measure.size());
    for (std::size_t j = 0; j < to_measure.size(); ++j) {
        const std::size_t i = to_measure[j];
        SettingRun& run = runs[j];
        run.setting = &session.settings[i];
        run.images = &session.images;
        run.programs = &programs;
        run.npoly = cl.npoly;
        run.folder = dir + "/" + session.folders[i].path();
        run.work = dir + "/" + session.folders[i].lens + "/" + work_name(session.folders[i].setting);
    }

    // Job 0 is the session's end, beside the settings from the start; job
    // j + 1 measures setting to_measure[j].
    SessionEnd end;
    end.session = &session;
    end.runs = &runs;
    // The way back from a setting to its run; runs.size() marks a setting that has none. In the
    // example above it becomes 0, 2, 1, where the 2 means no run.
    end.run_of.assign(session.settings.size(), runs.size());
    for (std::size_t j = 0; j < to_measure.size(); ++j) end.run_of[to_measure[j]] = j;

    const unsigned cores = usable_cores();
    // The last argument counts the settings that need no run, blocked ones as well as those up to
    // date.
    Progress progress = start_progress(cl.quiet, session.settings.size(), session.settings.size() - to_measure.size());
    RunnerEvents events;
    events.started = [&](std::size_t j) {
        if (j > 0) setting_started(progress, session.folders[to_measure[j - 1]].path());
    };
    // `refused` has one text per image, empty for an image that was measured. With three images
    // and one reason among them the line reads "2 of 3 images measured".
    events.finished = [&](std::size_t j) {
        if (j == 0) return;
        const RunState& s = runs[j - 1].state;
        std::size_t measured = 0;
        for (const std::string& r : s.refused) measured += r.empty();
        setting_ended(progress, session.folders[to_measure[j - 1]].path(),
                      s.complete ? format("%zu of %zu images measured", measured, s.refused.size())
                                 : "refused: " + s.refusal);
    };
    events.tick = [&]() { show_progress(progress); };
    // run_jobs() calls this once the children are killed and waited for, so none of them still
    // writes into the folders removed here. The process then ends by the signal, and nothing after
    // run_jobs() is reached.
    events.interrupted = [&]() {
        end_progress(progress);
        for (const SettingRun& run : runs) {
            std::error_code ignored;
            std::filesystem::remove_all(run.work, ignored);
        }
        abandon_session_end(end);
    };
    // One job is set aside, the session's end, and takes no place among the parallel ones. So even
    // with one place the settings get their turn while it waits for them.
    run_jobs(runs.size() + 1, 1, parallel_jobs(cl, cores, runs.size()), cores,
             [&](std::size_t j, const Ended* ended) {
                 return j == 0 ? session_end_step(end, ended) : setting_step(runs[j - 1], ended);
             },
             events);
    end_progress(progress);
    return finish_session(session, end.results, cl.quiet);
}
