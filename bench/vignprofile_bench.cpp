// Times a whole vignprofile session against the yardstick of its raw data:
// 24 synthetic 24-megapixel DNGs (3 focal lengths x 4 f-numbers x 2
// images, 6000 x 4000 sites, 14 bits), profiled from an empty folder,
// beside LibRaw's open and unpack of the same 24 files spread over the same
// cores (as many at once as there are cores), flatrings alone on them
// spread the same way (its floor, as the bench of flatrings runs it, and as
// vignprofile runs it: with its options, a process of one thread per
// image), the same session without pictures, and a second run with nothing
// changed.  Whole processes, alternating within each round, so that a
// drift in the machine's speed touches all alike; each ratio quoted is the
// median of the ratios within a round.  One more run, not timed, samples
// the resident memory of vignprofile and all its children together every
// 10 ms; the second run's bytes read are counted by the kernel for the
// whole process tree (/proc/self/io takes in reaped children).
//
// Given another vignprofile (an earlier build, beside the same flatrings,
// shadecurve and vignexport), it is timed in the same rounds, with and
// without pictures, so that a change is measured side by side.
//
//   vignprofile_bench [rounds [OTHER_VIGNPROFILE]]      (default 5 rounds)
#include "vignprofile/lens_sets.h"
#include "whole_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string format_text(const char* pattern, int n) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Starts argv[0]; with `pictures` false, with a gnuplot that cannot be run,
// so that vignprofile draws none.
pid_t start(const std::vector<std::string>& argv, bool pictures = true) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!pictures) setenv("GNUPLOT", "/nonexistent/gnuplot", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void reap(pid_t pid, const char* what) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vignprofile_bench: %s failed\n", what);
        std::exit(1);
    }
}

// The command `argv_of(file, k)` for every file, `cores` processes at a
// time.
double each_file(const std::function<std::vector<std::string>(const std::string&, std::size_t)>& argv_of,
                 const std::vector<std::string>& files, int cores) {
    const auto t = std::chrono::steady_clock::now();
    std::size_t next = 0;
    int running = 0;
    std::string program;
    while (next < files.size() || running > 0) {
        while (running < cores && next < files.size()) {
            const std::vector<std::string> argv = argv_of(files[next], next);
            program = argv[0];
            ++next;
            start(argv);
            ++running;
        }
        int status = 0;
        wait(&status);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "vignprofile_bench: %s failed\n", program.c_str());
            std::exit(1);
        }
        --running;
    }
    return seconds_since(t);
}

double unpack_all(const std::vector<std::string>& files, int cores) {
    return each_file([](const std::string& file, std::size_t) { return std::vector<std::string>{LIBRAW_UNPACK_EXE, file}; },
                     files, cores);
}

long long read_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The resident memory of `root` and every process below it, in bytes.
long long tree_resident(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long long> resident;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t paren = line.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(line.substr(paren + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        std::ifstream statm(std::string("/proc/") + e->d_name + "/statm");
        long long size = 0, pages = 0;
        statm >> size >> pages;
        parent[static_cast<pid_t>(pid)] = ppid;
        resident[static_cast<pid_t>(pid)] = pages * page;
    }
    closedir(proc);
    long long sum = 0;
    for (const auto& [pid, bytes] : resident) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                sum += bytes;
                break;
            }
    }
    return sum;
}

double sampled_peak(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv);
    long long peak = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        peak = std::max(peak, tree_resident(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vignprofile_bench: vignprofile failed\n");
        std::exit(1);
    }
    return static_cast<double>(peak) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    char pattern[] = "/tmp/vignprofile-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("vignprofile_bench: cannot create a scratch folder");
        return 1;
    }
    const fs::path root = pattern;
    std::vector<std::string> files;
    unsigned seed = 1;
    std::fprintf(stderr, "vignprofile_bench: writing 24 raw files of 24 megapixels into %s\n", pattern);
    fs::create_directories(root / "flats");
    for (double focal : {24.0, 35.0, 70.0})
        for (double aperture : {2.8, 4.0, 5.6, 8.0})
            for (int copy = 0; copy < 2; ++copy) {
                lens_sets::Frame f;
                f.image.width = 6000;
                f.image.height = 4000;
                f.image.black = {1024};
                f.image.white = 16383;
                f.image.lens_model = "Bench Zoom 24-70mm";
                f.image.focal_length_mm = focal;
                f.image.f_number = aperture;
                f.green_centre = 8000;
                f.noise = false;  // the same work for flatrings, and a setup of seconds, not minutes
                f.seed = seed++;
                char name[64];
                std::snprintf(name, sizeof name, "zoom-%gmm-f%g-%d.dng", focal, aperture, copy + 1);
                files.push_back((root / "flats" / name).string());
                lens_sets::write_frame(files.back(), f);
            }
    const double raw_mb = 6000.0 * 4000 * 2 / (1 << 20);
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const std::string profile = (root / "profile").string();
    auto session_of = [&](const std::string& program) {
        return std::vector<std::string>{program, "--quiet", "--crop", "1", (root / "flats").string(), "-o", profile};
    };
    const std::vector<std::string> session = session_of(VIGNPROFILE_EXE);
    const std::string other_program = argc > 2 ? argv[2] : "";
    const std::vector<std::string> other = session_of(other_program);
    // flatrings as the bench of flatrings runs it, and as vignprofile runs
    // it, each image's rings and quality table into a file of its own.
    fs::create_directories(root / "rings");
    auto floor_of = [](const std::string& file, std::size_t) {
        return std::vector<std::string>{FLATRINGS_EXE, "--quiet", "--threads", "1", "-o", "/dev/null", file};
    };
    auto as_vignprofile_runs_it = [&](const std::string& file, std::size_t k) {
        const std::string out = (root / "rings" / std::to_string(k)).string();
        return std::vector<std::string>{FLATRINGS_EXE, "--threads", "1", "--rings", "100", "-o", out + ".txt",
                                        "--quality", out + "-quality.txt", file};
    };
    auto timed = [&](const std::vector<std::string>& command, bool pictures, const char* what) {
        fs::remove_all(profile);
        const auto t = std::chrono::steady_clock::now();
        reap(start(command, pictures), what);
        return seconds_since(t);
    };

    // The files into the page cache, the programs into memory.
    unpack_all(files, cores);
    reap(start(session), "vignprofile");
    if (!other_program.empty()) reap(start(other), "the other vignprofile");

    std::map<std::string, std::vector<double>> t;
    long long second_read = 0;
    for (int i = 0; i < rounds; ++i) {
        t["unpack"].push_back(unpack_all(files, cores));
        t["floor"].push_back(each_file(floor_of, files, cores));
        t["as run"].push_back(each_file(as_vignprofile_runs_it, files, cores));
        t["bare"].push_back(timed(session, false, "vignprofile without pictures"));
        if (!other_program.empty()) {
            t["other"].push_back(timed(other, true, "the other vignprofile"));
            t["other bare"].push_back(timed(other, false, "the other vignprofile without pictures"));
        }
        t["first"].push_back(timed(session, true, "vignprofile"));
        const long long before = read_bytes();
        const auto at = std::chrono::steady_clock::now();
        reap(start(session), "vignprofile, nothing changed");
        t["second"].push_back(seconds_since(at));
        second_read = std::max(second_read, read_bytes() - before);
    }
    fs::remove_all(profile);
    const double peak = sampled_peak(session);
    // vignprofile's default: a job per core, at most one per setting.
    const int jobs = std::min(cores, 12);

    // The median over the rounds of a / b, and its range.
    auto ratio = [&](const char* a, const char* b) {
        std::vector<double> r;
        for (std::size_t k = 0; k < t[a].size(); ++k) r.push_back(t[a][k] / t[b][k]);
        return r;
    };
    auto line = [&](const char* what, const char* key, const char* note) {
        const std::vector<double> u = ratio(key, "unpack"), f = ratio(key, "as run");
        std::printf("  %-46s %8.1f ms  %.2fx the unpack (%.2fx to %.2fx), %.2fx flatrings as vignprofile runs it%s\n",
                    what, median(t[key]) * 1e3, median(u), *std::min_element(u.begin(), u.end()),
                    *std::max_element(u.begin(), u.end()), median(f), note);
    };
    std::printf("vignprofile on 24 raw files of 24 megapixels (6000 x 4000, 14 bits, %.1f MB of raw data each; "
                "12 settings of 2 images), whole-process wall times, medians of %d rounds, on %d cores\n",
                raw_mb, rounds, cores);
    std::printf("  %-46s %8.1f ms\n", format_text("LibRaw open + unpack of the 24, %d at once", cores).c_str(),
                median(t["unpack"]) * 1e3);
    line(format_text("flatrings on the 24, %d at once, 1 thread", cores).c_str(), "floor", ": the floor of the session");
    line("  the same with vignprofile's options", "as run", "");
    line("vignprofile, from an empty folder", "first", "");
    line("vignprofile without pictures (no gnuplot)", "bare", "");
    if (!other_program.empty()) {
        line("the other vignprofile, from an empty folder", "other", "");
        line("  without pictures", "other bare", "");
        std::printf("  this vignprofile against the other: %.3fx with pictures, %.3fx without\n",
                    median(ratio("first", "other")), median(ratio("bare", "other bare")));
    }
    std::printf("  %-46s %8.1f ms  %.1f%% of the first; %.1f kB read in all, of %.0f MB of images\n",
                "vignprofile again, nothing changed", median(t["second"]) * 1e3, 100 * median(ratio("second", "first")),
                static_cast<double>(second_read) / 1024, raw_mb * 24);
    std::printf("  peak resident memory of vignprofile and its children together: %.0f MB; %d jobs x (%.1f MB of a "
                "setting's raw data + 64 MB) = %.0f MB\n",
                peak, jobs, 2 * raw_mb, jobs * (2 * raw_mb + 64));
    fs::remove_all(root);
    return 0;
}
