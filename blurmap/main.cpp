// blurmap DOF_min: which of the lenses in lenses.txt blurs the background
// most, over a grid of framed subject heights and background distances.
// One pass, top to bottom: the list is read, the whole grid evaluated, and
// only then are the seven files written, one after another.
#include "blurmap/checked_output.h"
#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"
#include "common/process_start.h"
#include "common/report.h"
#include "common/whole_file.h"

#include <cstdio>
#include <cstring>

namespace {

void print_usage(const char* program) {
    put(stdout, "standard output", "\nUsage: %s DOF_min\n", program);
    put(stdout, "standard output", "\nHere\n");
    put(stdout, "standard output",
        "  DOF_min: Minimum depth of field required (m) (can be zero if DOF is not important);\n");
}

}  // namespace

int main(int argc, char** argv) {
    start_process();
    set_program_name("blurmap");
    // argv[0] is only missing when a caller execs with an empty vector.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "blurmap";
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        put(stdout, "standard output", "blurmap %s\n", LENS_PROFILES_VERSION);
        close_standard_output();
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        print_usage(program);
        close_standard_output();
        return 0;
    }
    double DOF_min = read_DOF_min(argv[1]);

    // About 2 MB together: static storage, not the stack.
    static LensList list;
    static Maps maps;
    if (read_lens_file(list) == ListRead::too_many_lenses) refuse_too_many_lenses();
    evaluate_grid(DOF_min, list, maps);
    BestCell best = write_map_files(maps, list);
    print_summary(stdout, "standard output", best, maps, list);
    close_standard_output();
    return 0;
}
