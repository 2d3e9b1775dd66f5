// Times flatrings on a 24-megapixel synthetic raw flat field (6000 x 4000
// sites, RGGB, 14 bits) against LibRaw's open and unpack of the same file
// alone, as whole processes: one thread at 100 and at 9999 rings, and with
// its threads at 100 rings, the polar grid and the quality figures always
// included.  Prints each as a ratio to the unpack, and the peak memory of
// every run beside the raw data, at those ring counts and at the largest
// sector count.  The runs alternate so that a drift in the machine's speed
// touches all alike; each ratio quoted is the median of the ratios within
// a round.
//
//   flatrings_bench [rounds]      (default 11)
//
// The goals: one thread at most 1.5 x the unpack at 100 rings and 1.7 x at
// 9999; with threads at most 1.15 x at 100 rings; peak memory at most the
// raw data and 64 MB.
#include "flatrings/flat_fields.h"
#include "whole_process.h"

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<double> seconds = {}, ratio = {};
    long peak_kb = 0;
};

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

    auto flatrings = [&](const char* exe, const char* rings, const char* sectors) {
        return std::vector<std::string>{exe, "--quiet", "--rings", rings, "--sectors", sectors, "-o", "/dev/null", raw};
    };
    std::vector<Case> cases = {
        {"LibRaw open + unpack", {LIBRAW_UNPACK_EXE, raw}},
        {"one thread, 100 rings", flatrings(FLATRINGS_ONE_THREAD_EXE, "100", "8")},
        {"one thread, 9999 rings", flatrings(FLATRINGS_ONE_THREAD_EXE, "9999", "8")},
        {"threads, 100 rings", flatrings(FLATRINGS_EXE, "100", "8")},
        {"threads, 9999 rings", flatrings(FLATRINGS_EXE, "9999", "8")},
        {"threads, 9999 rings, 32 sectors", flatrings(FLATRINGS_EXE, "9999", "32")},
        {"threads, 1 ring, 32 sectors", flatrings(FLATRINGS_EXE, "1", "32")},
    };
    for (Case& c : cases) run(c.argv);  // the file into the page cache, the programs into memory

    for (int i = 0; i < rounds; ++i) {
        double unpack = 0;
        for (Case& c : cases) {
            const Run r = run(c.argv);
            if (&c == &cases[0]) unpack = r.seconds;
            c.seconds.push_back(r.seconds);
            c.ratio.push_back(r.seconds / unpack);
            c.peak_kb = std::max(c.peak_kb, r.peak_kb);
        }
    }
    cpu_set_t cores;
    int core_count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    std::printf("24-megapixel raw flat field (6000 x 4000, 14 bits, %.1f MB of raw data), "
                "whole-process wall times, medians of %d rounds, on %d cores\n", raw_mb, rounds, core_count);
    for (const Case& c : cases) {
        std::printf("  %-32s %8.1f ms  peak %6.1f MB (raw data + %5.1f MB)", c.name, median(c.seconds) * 1e3,
                    static_cast<double>(c.peak_kb) / 1024, static_cast<double>(c.peak_kb) / 1024 - raw_mb);
        if (&c != &cases[0])
            std::printf("  %.2fx the unpack (rounds from %.2fx to %.2fx)", median(c.ratio),
                        *std::min_element(c.ratio.begin(), c.ratio.end()), *std::max_element(c.ratio.begin(), c.ratio.end()));
        std::printf("\n");
    }
    fs::remove_all(root);
    return 0;
}
