// vignprofile and the programs it starts: a fit that stops is no profile
// entry, and the settings run side by side on their share of the cores.
#include "vignprofile/profile_sets.h"

#include "support/scratch_dir.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using profile_sets::Flat;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

// A folder of programs in which vignprofile finds its helpers beside
// itself: the built ones, or a script in place of one of them.
struct Programs {
    fs::path bin;
    explicit Programs(const fs::path& folder) : bin(folder) {
        fs::create_directories(bin);
        // A copy, not a link: vignprofile looks beside the file it runs from.
        fs::copy_file(VIGNPROFILE_EXE, bin / "vignprofile");
        for (const auto& [name, path] : {std::pair{"flatrings", FLATRINGS_EXE}, std::pair{"shadecurve", SHADECURVE_EXE},
                                         std::pair{"vignexport", VIGNEXPORT_EXE}})
            fs::create_symlink(path, bin / name);
    }
    void replace(const char* name, const std::string& script) {
        fs::remove(bin / name);
        write_file(bin / name, "#!/bin/sh\n" + script);
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    RunResult run(const std::vector<std::string>& args, const fs::path& cwd) const {
        test_support::RunOptions options;
        options.cwd = cwd;
        return test_support::run((bin / "vignprofile").string(), args, options);
    }
    // The picture scripts where vignprofile looks for them, beside bin/.
    void with_pictures() const {
        const fs::path built = fs::path(VIGNPROFILE_EXE).parent_path().parent_path() / "share";
        fs::create_symlink(built, bin.parent_path() / "share");
    }
};

// The gnuplot on PATH, or empty.
std::string gnuplot_on_path() {
    std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/gnuplot").c_str(), X_OK) == 0) return folder + "/gnuplot";
    return "";
}

TEST(VignprofilePrograms, AFitThatStopsIsARefusedSetting) {
    const std::string real = SHADECURVE_EXE;
    const struct {
        const char* what;
        std::string script;
        const char* reason;
    } cases[] = {
        {"a STOP line, status 0",
         "echo '   6 -5.9421853E-01  0.0000000E+00 -7.7236249E-01' > vign_params.dat\n"
         "echo 'STOP singular matrix in gaussj' >&2\n",
         "shadecurve stopped: STOP singular matrix in gaussj"},
        {"a failure report, status 2",
         "printf 'At line 85 of file shadecurve (unit = 2, file = '\\''vign_params.dat'\\'')\\n"
         "Fatal runtime error: No space left on device\\n' >&2\nexit 2\n",
         "At line 85 of file shadecurve (unit = 2, file = 'vign_params.dat'); Fatal runtime error: No space left on "
         "device"},
        {"vign_params.dat cut short",
         real + " \"$@\"\nhead -c 200 vign_params.dat > cut && mv cut vign_params.dat\n",
         "vign_params.dat line 3 has no line end: the file is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 50, 4, 2}});
        Programs programs(dir / "bin");
        // The fit of one setting fails; the other's goes through shadecurve.
        programs.replace("shadecurve", "case \"$(pwd)\" in *50mm*) ;; *) exec " + real + " \"$@\";; esac\n" + c.script);
        std::map<std::string, long long> made;
        for (int round = 0; round < 2; ++round) {
            // The second time the refusal stands as the run folder records
            // it: nothing is made again.
            RunResult run = programs.run({"--crop", "1", "flats", "-o", "profile"}, dir.path);
            if (round == 0) made = profile_sets::times(dir / "profile");
            else EXPECT_EQ(profile_sets::times(dir / "profile"), made);
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string line = std::string("vignprofile: flats/b.dng: refused: its setting, Zoom/50mm-f4, was refused: ") + c.reason;
            EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
            const std::string xml = read_file(dir / "profile" / "lensfun.xml");
            EXPECT_NE(xml.find("focal=\"24\""), std::string::npos);
            EXPECT_EQ(xml.find("focal=\"50\""), std::string::npos);
            const std::string report = read_file(dir / "profile" / "report.txt");
            EXPECT_NE(report.find(std::string("refused: ") + c.reason), std::string::npos) << report;
        }
    }
}

// A run that measures nothing and finds the document as it made it starts
// no vignexport; a document changed by hand is made again.
TEST(VignprofilePrograms, AnUnchangedProfileIsNotMadeAgain) {
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}});
    Programs programs(dir / "bin");
    const std::vector<std::string> args = {"--crop", "1", "flats", "-o", "profile"};
    ASSERT_EQ(programs.run(args, dir.path).status, 0);
    const std::string xml = read_file(dir / "profile" / "lensfun.xml");
    programs.replace("vignexport", "echo 'vignexport: not to be started' >&2\nexit 1\n");
    RunResult again = programs.run(args, dir.path);
    EXPECT_EQ(again.status, 0) << again.err;
    write_file(dir / "profile" / "lensfun.xml", xml + "<!-- a note by hand -->\n");
    again = programs.run(args, dir.path);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("vignprofile: vignexport lensfun refused the run folders: vignexport: not to be started\n"),
              std::string::npos)
        << again.err;
}

// flatrings through a script that notes when it starts, with how many
// threads (vignprofile gives --threads N first), and when it ends.
std::string watching_flatrings(const fs::path& log) {
    return "test \"$1\" = --threads || exit 3\necho \"start $$ $2\" >> " + log.string() + "\n" + FLATRINGS_EXE +
           " \"$@\"\nstatus=$?\necho \"end $$\" >> " + log.string() + "\nexit $status\n";
}

struct Watched {
    int most_at_once = 0;      // flatrings running at once
    int most_threads = 0;      // the threads of those running at once, together
    std::vector<int> threads;  // of each flatrings
};

Watched watch(const std::string& log) {
    Watched w;
    std::map<std::string, int> running;
    std::istringstream lines(log);
    std::string what, pid;
    while (lines >> what >> pid) {
        if (what == "start") {
            int n = 0;
            lines >> n;
            running[pid] = n;
            w.threads.push_back(n);
        } else {
            running.erase(pid);
        }
        int sum = 0;
        for (const auto& [p, n] : running) sum += n;
        w.most_at_once = std::max(w.most_at_once, static_cast<int>(running.size()));
        w.most_threads = std::max(w.most_threads, sum);
    }
    return w;
}

TEST(VignprofilePrograms, SettingsRunSideBySideWithTheirShareOfTheCores) {
    const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int usable = CPU_COUNT(&set);
    ASSERT_LE(usable, cores);
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 35, 4, 2},
                                              {"c.dng", "Zoom", 50, 4, 3}, {"d.dng", "Zoom", 70, 4, 4}});
    Programs programs(dir / "bin");
    programs.replace("flatrings", watching_flatrings(dir / "log"));
    for (const char* jobs : {"1", "2", ""}) {
        SCOPED_TRACE(jobs);
        fs::remove(dir / "log");
        std::vector<std::string> args = {"--redo", "--crop", "1", "flats", "-o", "profile"};
        if (*jobs != '\0') args.insert(args.begin(), {"-j", jobs});
        RunResult run = programs.run(args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        const Watched w = watch(read_file(dir / "log"));
        ASSERT_EQ(w.threads.size(), 4u);
        // As many at once as asked (the default: a setting per core), and
        // together never more threads than the process has cores.
        const int asked = *jobs != '\0' ? std::atoi(jobs) : std::min(usable, 4);
        EXPECT_LE(w.most_at_once, asked);
        EXPECT_LE(w.most_threads, std::max(usable, w.most_at_once));
        // Each with at least its share, the cores shared out as evenly as
        // they go; the last, with no setting left to wait for a place, may
        // take what the others leave free.
        for (std::size_t k = 0; k < w.threads.size(); ++k) {
            EXPECT_GE(w.threads[k], std::max(1, usable / asked));
            EXPECT_LE(w.threads[k], k + 1 < w.threads.size() ? std::max(1, (usable + asked - 1) / asked) : usable);
        }
    }
}

// Runs vignprofile with its standard output and error on a terminal of
// its own; what the terminal received.
std::string on_a_terminal(const std::vector<std::string>& args, const fs::path& cwd) {
    int terminal = -1;
    std::vector<std::string> all = {VIGNPROFILE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string got;
    char buffer[4096];
    ssize_t n;
    // The terminal's reading side reports an input/output error once the
    // child has closed its end.
    while ((n = ::read(terminal, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    return got;
}

TEST(VignprofileProgress, OnATerminalOneLineIsWrittenOver) {
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 50, 4, 2}});
    const std::string got = on_a_terminal({"--crop", "1", "flats", "-o", "profile"}, dir.path);
    // The status line, each time from the start of the line and clearing
    // what the last one left; taken off before the summary.
    EXPECT_TRUE(got.starts_with("\rvignprofile: 0 of 2 settings")) << got;
    const std::size_t cleared = got.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, cleared).find('\n'), std::string::npos) << got;
    EXPECT_NE(got.find("vignprofile: 1 of 2 settings"), std::string::npos) << got;
    EXPECT_EQ(got.substr(cleared + 4),
              "vignprofile: 2 of 2 settings in profile/lensfun.xml; 0 images refused; see profile/report.txt\r\n");

    // --quiet: nothing, on a terminal or elsewhere.
    EXPECT_EQ(on_a_terminal({"--quiet", "--redo", "--crop", "1", "flats", "-o", "profile"}, dir.path), "");
    RunResult run = profile_sets::vignprofile({"--quiet", "--redo", "--crop", "1", "flats", "-o", "profile"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// The images of one setting are measured at once, each with an even part
// of the cores.
TEST(VignprofilePrograms, TheImagesOfASettingShareItsCores) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int usable = CPU_COUNT(&set);
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 24, 4, 2},
                                              {"c.dng", "Zoom", 24, 4, 3}});
    Programs programs(dir / "bin");
    programs.replace("flatrings", watching_flatrings(dir / "log"));
    RunResult run = programs.run({"--crop", "1", "flats", "-o", "profile"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const Watched w = watch(read_file(dir / "log"));
    ASSERT_EQ(w.threads.size(), 3u);
    EXPECT_LE(w.most_at_once, std::min(usable, 3));
    EXPECT_LE(w.most_threads, usable);
    for (int n : w.threads) EXPECT_GE(n, std::max(1, usable / 3));
}

// The picture of all settings needs their fits, not their own pictures:
// it is drawn while the last of those still are, and a run killed then,
// with the picture in place and a run folder not, is made good by the
// next.
TEST(VignprofilePrograms, ThePictureOfAllSettingsIsDrawnBesideTheirOwn) {
    const std::string gnuplot = gnuplot_on_path();
    if (gnuplot.empty()) GTEST_SKIP() << "no gnuplot on PATH";
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 50, 4, 2}});
    Programs programs(dir / "bin");
    programs.with_pictures();
    // The picture of the 50 mm setting waits while the file `hold` is there.
    const fs::path hold = dir / "hold";
    programs.replace("gnuplot", "case \"$(pwd)\" in *50mm*) while [ -e " + hold.string() +
                                    " ]; do sleep 0.02; done;; esac\nexec " + gnuplot + " \"$@\"\n");
    const std::vector<std::string> clean = {"--crop", "1", "flats", "-o", "clean"};
    RunResult run = programs.run(clean, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir / "clean" / "falloff.png"));

    write_file(hold, "");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) == 0)
            ::execl((programs.bin / "vignprofile").c_str(), "vignprofile", "--quiet", "--crop", "1", "flats", "-o",
                    "killed", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const fs::path killed = dir / "killed";
    for (int wait = 0; wait < 2000 && !fs::exists(killed / "falloff.png"); ++wait) ::usleep(10000);
    EXPECT_TRUE(fs::exists(killed / "falloff.png"));
    EXPECT_FALSE(fs::exists(killed / "Zoom" / "50mm-f4"));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(hold);
    run = programs.run({"--crop", "1", "flats", "-o", "killed"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(profile_sets::differences(profile_sets::contents(killed), profile_sets::contents(dir / "clean")), "");
}

// A picture drawn again beside a profile that stands: what vignexport
// said of the profile is in the report once, as it was.
TEST(VignprofilePrograms, APictureDrawnAgainBesideAProfileThatStands) {
    if (gnuplot_on_path().empty()) GTEST_SKIP() << "no gnuplot on PATH";
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 4, 1}, {"b.dng", "Zoom", 50, 4, 2}});
    Programs programs(dir / "bin");
    programs.with_pictures();
    programs.replace("vignexport", std::string(VIGNEXPORT_EXE) +
                                       " \"$@\" && { test \"$1\" != lensfun || echo 'vignexport: warning: a note' >&2; }\n");
    const std::vector<std::string> args = {"--crop", "1", "flats", "-o", "profile"};
    ASSERT_EQ(programs.run(args, dir.path).status, 0);
    const std::string report = read_file(dir / "profile" / "report.txt");
    ASSERT_NE(report.find("  vignexport: a note\n"), std::string::npos) << report;
    fs::remove(dir / "profile" / "falloff.png");
    RunResult again = programs.run(args, dir.path);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(dir / "profile" / "falloff.png"));
    EXPECT_EQ(read_file(dir / "profile" / "report.txt"), report);
}

}  // namespace
