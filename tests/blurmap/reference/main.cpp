// blurmap_reference DOF_min: blurmap built the straightforward way, every
// lens in every cell, two ranking passes, one printf per field. The
// yardstick of the tests and the benchmark; not meant for users.
#include "reference/grid_reference.h"
#include "reference/map_files_reference.h"

#include "blurmap/checked_output.h"
#include "blurmap/grid.h"
#include "blurmap/lens_list.h"
#include "common/report.h"
#include "common/whole_file.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: blurmap_reference DOF_min\n", stderr);
        return 2;
    }
    set_program_name("blurmap");
    double DOF_min = read_DOF_min(argv[1]);
    static LensList list;
    static Maps maps;
    if (read_lens_file(list) == ListRead::too_many_lenses) refuse_too_many_lenses();
    evaluate_grid_reference(DOF_min, list, maps);
    BestCell best = write_map_files_reference(maps, list);
    print_summary_reference(best, maps, list);
    close_standard_output();
    return 0;
}
