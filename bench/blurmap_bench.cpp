// Times blurmap against blurmap_reference as whole processes, each run in a
// folder of its own as a user runs it, on a generated list of 1000 lenses
// and on the bundled example list, both with DOF_min 0.1, and prints the
// ratios and the peak memory. Both programs run on one thread. The runs
// alternate (fast, reference, fast, ...) so that a drift in the machine's
// speed touches both alike; the ratio quoted is the median of the ratios of
// the pairs. A third run in each round does only the file work of a run
// (blurmap_io_floor): the ratio that no evaluation or formatting could pass.
//
// Each case runs twice: in a folder on tmpfs (/dev/shm), where no disk
// waits hide the program's own time, and in the current folder, on the
// file system the build is on.
//
//   blurmap_bench [pairs]      (default 11)
//
// `taskset -c N` keeps the runs on one core for steadier figures.
#include "whole_process.h"

#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 1000 lenses of common focal lengths and apertures, some repeated.
std::string thousand_lenses() {
    const double focals[] = {14, 20, 24, 28, 35, 40, 50, 58, 85, 100, 105, 135, 180, 200, 300, 400, 600};
    const double widest[] = {0.95, 1.2, 1.4, 1.8, 2, 2.8, 4, 5.6};
    const double narrowest[] = {11, 16, 22, 32};
    std::mt19937 draw(5);
    std::ostringstream text;
    text << "1.0\n";
    for (int k = 0; k < 1000; ++k) {
        double focal = focals[draw() % std::size(focals)];
        if (draw() % 4 != 0) focal *= 0.95 + static_cast<double>(draw() % 1000) * 1e-4;
        text << "L" << k << " " << focal << " " << widest[draw() % std::size(widest)] << " "
             << narrowest[draw() % std::size(narrowest)] << "\n";
    }
    return text.str();
}

void compare(const std::string& what, const std::string& lenses, const char* DOF_min, int pairs,
             const fs::path& root) {
    fs::path fast_dir = root / "fast", reference_dir = root / "reference", floor_dir = root / "floor";
    for (const fs::path& dir : {fast_dir, reference_dir, floor_dir}) {
        fs::create_directories(dir);
        std::ofstream(dir / "lenses.txt") << lenses;
    }
    // One run of each first, so that all meet files of an earlier run.
    run({BLURMAP_EXE, DOF_min}, fast_dir);
    run({BLURMAP_REFERENCE_EXE, DOF_min}, reference_dir);
    run({BLURMAP_EXE, DOF_min}, floor_dir);
    std::vector<double> fast, reference, ratio, floor_ratio;
    long fast_peak = 0, reference_peak = 0;
    for (int p = 0; p < pairs; ++p) {
        Run f = run({BLURMAP_EXE, DOF_min}, fast_dir);
        Run r = run({BLURMAP_REFERENCE_EXE, DOF_min}, reference_dir);
        Run io = run({BLURMAP_IO_FLOOR_EXE, DOF_min}, floor_dir);
        fast.push_back(f.seconds);
        reference.push_back(r.seconds);
        ratio.push_back(r.seconds / f.seconds);
        floor_ratio.push_back(r.seconds / io.seconds);
        fast_peak = std::max(fast_peak, f.peak_kb);
        reference_peak = std::max(reference_peak, r.peak_kb);
    }
    std::printf("%-40s blurmap %8.2f ms  reference %8.2f ms  %6.1fx faster  "
                "(pairs from %.1fx to %.1fx)\n",
                what.c_str(), median(fast) * 1e3, median(reference) * 1e3, median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    std::printf("%-40s the file work alone, without evaluation or formatting: %.1fx faster than the reference\n",
                "", median(floor_ratio));
    std::printf("%-40s peak memory: blurmap %.1f MB, reference %.1f MB\n", "",
                static_cast<double>(fast_peak) / 1024, static_cast<double>(reference_peak) / 1024);
}

// A new scratch folder under `parent`, or an empty path if none can be made.
fs::path scratch_under(const fs::path& parent) {
    std::string pattern = (parent / "blurmap-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

const char* file_system_of(const fs::path& dir) {
    struct statfs fs_info;
    if (statfs(dir.c_str(), &fs_info) != 0) return "unknown file system";
    switch (fs_info.f_type) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: return "another file system";
    }
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 11;
    if (pairs < 1) pairs = 1;
    std::ifstream example_file(EXAMPLE_LENSES);
    std::stringstream example;
    example << example_file.rdbuf();
    const std::string thousand = thousand_lenses();
    std::printf("whole-process wall times, medians of %d pairs\n", pairs);
    for (const fs::path& parent : {fs::path("/dev/shm"), fs::current_path()}) {
        fs::path root = scratch_under(parent);
        if (root.empty()) {
            std::printf("no scratch folder in %s: skipped\n", parent.c_str());
            continue;
        }
        const std::string where = std::string(" (") + file_system_of(root) + ")";
        compare("1000 lenses" + where, thousand, "0.1", pairs, root / "thousand");
        compare("examples/lenses.txt" + where, example.str(), "0.1", pairs, root / "example");
        fs::remove_all(root);
    }
    return 0;
}
