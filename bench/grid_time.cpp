// grid_time LENSES DOF_MIN ROUNDS: blurmap's evaluation of the grid alone,
// in this process, as blurmap runs it (no runner-ups, no files): reads
// LENSES as lenses.txt, evaluates the grid once to warm up and then ROUNDS
// times, and prints the median and the least time of one evaluation in
// milliseconds.  The page's benchmark sets it beside the page's own
// evaluation of the same list.
#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "common/report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    set_program_name("grid_time");
    if (argc != 4) fail_usage("usage: grid_time LENSES DOF_MIN ROUNDS");
    static LensList list;
    static Maps maps;
    std::FILE* in = std::fopen(argv[1], "r");
    if (in == nullptr) fail("cannot open %s", argv[1]);
    if (read_lenses(in, list) != ListRead::complete) fail("%s: more than 1000 lenses", argv[1]);
    std::fclose(in);
    const double DOF_min = read_DOF_min(argv[2]);
    const int rounds = std::max(1, std::atoi(argv[3]));
    evaluate_grid(DOF_min, list, maps);
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        evaluate_grid(DOF_min, list, maps);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.4f %.4f\n", ms[ms.size() / 2], ms[0]);
    return 0;
}
