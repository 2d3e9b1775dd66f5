// Times flatrings on a 24-megapixel synthetic raw flat field (6000 x 4000
// sites, RGGB, 14 bits) against LibRaw's open and unpack of the same file
// alone, as whole processes, and the same flatrings limited to one thread;
// prints the ratios and the peak memory beside the size of the raw data.
// The runs alternate so that a drift in the machine's speed touches all
// alike; each ratio quoted is the median of the ratios within a round.
//
//   flatrings_bench [rounds]      (default 11)
#include "flatrings/flat_fields.h"
#include "whole_process.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    if (rounds < 1) rounds = 1;
    char pattern[] = "/tmp/flatrings-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("flatrings_bench: cannot create a scratch folder");
        return 1;
    }
    const fs::path root = pattern;
    const std::string raw = (root / "flat24.dng").string();
    dng_writer::DngImage image;
    image.width = 6000;
    image.height = 4000;
    image.black = {1024};
    image.white = 16383;
    flat_fields::write_flat_dng(raw, image, 8000);
    const double raw_mb = 6000.0 * 4000 * 2 / (1 << 20);

    const std::vector<std::string> unpack = {LIBRAW_UNPACK_EXE, raw};
    const std::vector<std::string> flat = {FLATRINGS_EXE, "--quiet", "-o", "/dev/null", raw};
    const std::vector<std::string> single = {FLATRINGS_ONE_THREAD_EXE, "--quiet", "-o", "/dev/null", raw};
    run(unpack), run(flat), run(single);  // the file into the page cache, the programs into memory

    std::vector<double> t_unpack, t_flat, t_single, ratio, ratio_single;
    long peak_unpack = 0, peak_flat = 0, peak_single = 0;
    for (int i = 0; i < rounds; ++i) {
        Run u = run(unpack), f = run(flat), s = run(single);
        t_unpack.push_back(u.seconds);
        t_flat.push_back(f.seconds);
        t_single.push_back(s.seconds);
        ratio.push_back(f.seconds / u.seconds);
        ratio_single.push_back(s.seconds / u.seconds);
        peak_unpack = std::max(peak_unpack, u.peak_kb);
        peak_flat = std::max(peak_flat, f.peak_kb);
        peak_single = std::max(peak_single, s.peak_kb);
    }
    cpu_set_t cores;
    int core_count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    std::printf("24-megapixel raw flat field (6000 x 4000, 14 bits, %.1f MB of raw data), "
                "whole-process wall times, medians of %d rounds, on %d cores\n", raw_mb, rounds, core_count);
    std::printf("  LibRaw open + unpack      %8.1f ms  peak %6.1f MB\n", median(t_unpack) * 1e3,
                static_cast<double>(peak_unpack) / 1024);
    std::printf("  flatrings                 %8.1f ms  peak %6.1f MB  %.2fx the unpack (rounds from %.2fx to %.2fx)\n",
                median(t_flat) * 1e3, static_cast<double>(peak_flat) / 1024, median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    std::printf("  flatrings, one thread     %8.1f ms  peak %6.1f MB  %.2fx the unpack\n", median(t_single) * 1e3,
                static_cast<double>(peak_single) / 1024, median(ratio_single));
    std::printf("  flatrings memory beyond the raw data: %.1f MB\n", static_cast<double>(peak_flat) / 1024 - raw_mb);
    fs::remove_all(root);
    return 0;
}
