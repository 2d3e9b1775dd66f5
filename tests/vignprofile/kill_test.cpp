// vignprofile killed at any moment and started again gives the files of
// one clean run, byte for byte: a run folder appears only whole, and what
// a killed run left half made is cleared away.
#include "vignprofile/profile_sets.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using profile_sets::contents;
using profile_sets::Flat;
using profile_sets::vignprofile;
using test_support::RunResult;
using test_support::ScratchDir;

// Starts vignprofile with `args` in `cwd`, its streams on /dev/null.
pid_t start(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> all = {VIGNPROFILE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // A killed run can leave its temporary files behind: in the test's
        // own folder, never in the machine's /tmp.
        ::setenv("TMPDIR", cwd.c_str(), 1);
        if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Kills vignprofile after `seconds`, unless it has ended by then.
void kill_after(const std::vector<std::string>& args, const fs::path& cwd, double seconds) {
    const pid_t pid = start(args, cwd);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::vector<std::string> arguments(const char* output) { return {"--crop", "1", "flats", "-o", output}; }

TEST(VignprofileKilled, StartedAgainGivesTheFilesOfOneCleanRun) {
    ScratchDir dir;
    std::vector<Flat> flats = {{"a.dng", "Zoom", 24, 2.8, 1}, {"b.dng", "Zoom", 24, 8, 2},
                               {"c.dng", "Zoom", 50, 2.8, 3}, {"d.dng", "Zoom", 50, 8, 4},
                               {"e.dng", "Zoom", 50, 8, 5, 1.05}};
    profile_sets::write_flats(dir / "flats", flats);

    // The earlier profile that a redo replaces: the same images but one.
    profile_sets::write_flats(dir / "flats", {{"c.dng", "Zoom", 50, 2.8, 33}});
    ASSERT_EQ(vignprofile(arguments("earlier"), dir.path).status, 0);
    profile_sets::write_flats(dir / "flats", {{"c.dng", "Zoom", 50, 2.8, 3}});

    const auto begun = std::chrono::steady_clock::now();
    RunResult clean = vignprofile(arguments("clean"), dir.path);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto expected = contents(dir / "clean");

    std::mt19937 engine(20241220);
    std::uniform_real_distribution<double> moment(0, whole);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Every other round starts from the earlier profile, so that the kill
        // may come while a run folder is being replaced.
        const std::string out = "killed-" + std::to_string(round);
        if (round % 2 == 1) fs::copy(dir / "earlier", dir / out, fs::copy_options::recursive);
        kill_after(arguments(out.c_str()), dir.path, moment(engine));
        if (round % 4 == 3) kill_after(arguments(out.c_str()), dir.path, moment(engine) / 2);
        RunResult again = vignprofile(arguments(out.c_str()), dir.path);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(profile_sets::differences(contents(dir / out), expected), "");
    }
}

// The folders under `root` that a run makes a setting in, or moves one
// aside into, while it works.
std::vector<std::string> work_folders(const fs::path& root) {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".vignprofile-partial") || name.ends_with(".vignprofile-old")) found.push_back(name);
    }
    return found;
}

// The processes whose current folder lies under `root`.
int processes_in(const fs::path& root) {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path cwd = fs::read_symlink(e.path() / "cwd", error);
        if (!error && cwd.string().rfind(root.string(), 0) == 0) ++n;
    }
    return n;
}

// A stop at the user's request (Ctrl-C, SIGTERM, SIGHUP) ends the programs
// it started and takes away the folders it was making, then ends by the
// signal, as the user asked.
TEST(VignprofileKilled, AStopAtTheUsersRequestLeavesNoHalfMadeFolder) {
    ScratchDir dir;
    profile_sets::write_flats(dir / "flats", {{"a.dng", "Zoom", 24, 2.8, 1}, {"b.dng", "Zoom", 50, 8, 2}}, 1200,
                              800);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove_all(dir / "profile");
        const pid_t pid = start(arguments("profile"), dir.path);
        // Until a setting is being made.
        for (int wait = 0; wait < 2000 && (!fs::exists(dir / "profile") || work_folders(dir / "profile").empty()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(work_folders(dir / "profile"), std::vector<std::string>{});
        EXPECT_EQ(processes_in(dir / "profile"), 0);
    }
}

}  // namespace
