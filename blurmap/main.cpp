// blurmap DOF_min: which of the lenses in lenses.txt blurs the background
// most, over a grid of framed subject heights and background distances.
#include "blurmap/fail.h"
#include "blurmap/grid.h"
#include "blurmap/grid_reference.h"
#include "blurmap/lens_list.h"
#include "blurmap/map_files.h"
#include "blurmap/map_files_reference.h"
#include "blurmap/pipeline.h"
#include "blurmap/start_process.h"

#include <cstdio>

namespace {

BestCell evaluate_and_write_files(double DOF_min, LensList& list, Maps& maps) {
#ifdef BLURMAP_REFERENCE
    // The straightforward build, the yardstick of the fast one: every lens
    // in every cell, two ranking passes, one printf per field.
    evaluate_grid_reference(DOF_min, list, maps);
    return write_map_files_reference(maps, list);
#else
    return evaluate_and_write(DOF_min, list, maps);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    start_process();
    if (argc != 2) {
        // argv[0] is only missing when a caller execs with an empty vector.
        const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "blurmap";
        put(stdout, "standard output", "\nUsage: %s DOF_min\n", program);
        put(stdout, "standard output", "\nHere\n");
        put(stdout, "standard output",
            "  DOF_min: Minimum depth of field required (m) (can be zero if DOF is not important);\n");
        close_or_fail(stdout, "standard output");
        return 0;
    }
    double DOF_min = read_DOF_min(argv[1]);

    // About 2 MB together: static storage, not the stack.
    static LensList list;
    static Maps maps;
    read_lens_file(list);
    BestCell best = evaluate_and_write_files(DOF_min, list, maps);
    print_summary(stdout, "standard output", best, maps, list);
    close_or_fail(stdout, "standard output");
    return 0;
}
