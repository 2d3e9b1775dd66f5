/*
 * Compares the whole path from lens list to files with the reference path. Each case runs the
 * reference once in its own folder, then the program under three thread limits. The writers put
 * fixed file names into the current directory, so it is switched before each run.
 */
#include "blurmap/pipeline.h"

#include "blurmap/grid_reference.h"
#include "blurmap/map_files_reference.h"
#include "blurmap/parallel.h"

#include "lens_lists.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using lens_lists::read;

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;

const char* const output_files[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                    "dist.dat",     "best.dat", "labels.dat"};

// The seven files and the best cell, whether the calling thread has to do
// everything itself or shares the work with as many helpers as it may.
TEST(EvaluateAndWrite, WritesWhatTheReferencePathWritesOnAnyNumberOfThreads) {
    const fs::path start = fs::current_path();
    // The single lens at DOF_min 0 works at its lowest f-number and has no runner-up, so the
    // reference advantage is -1 in every cell.
    const struct {
        std::string lenses;
        double DOF_min;
    } cases[] = {
        {lens_lists::random_lenses(40, 3), 0.1},
        {"1\nB85 85 1.4 16\n", 0},
    };
    for (const auto& c : cases) {
        ScratchDir reference;
        fs::current_path(reference.path);
        auto reference_list = read(c.lenses);
        auto reference_maps = std::make_unique<Maps>();
        evaluate_grid_reference(c.DOF_min, *reference_list, *reference_maps);
        BestCell want = write_map_files_reference(*reference_maps, *reference_list);
        for (int threads : {1, 2, max_threads}) {
            SCOPED_TRACE(threads);
            limit_threads(threads);
            ScratchDir fast;
            fs::current_path(fast.path);
            // A fresh list and maps for each limit keep one run's results from reaching the next.
            auto list = read(c.lenses);
            auto maps = std::make_unique<Maps>();
            BestCell got = evaluate_and_write(c.DOF_min, *list, *maps);
            EXPECT_EQ(got.best_row, want.best_row);
            EXPECT_EQ(got.best_col, want.best_col);
            EXPECT_EQ(got.best_advantage, want.best_advantage);
            for (const char* name : output_files) {
                // Compared as a bool so that a mismatch prints the name, not two whole files.
                EXPECT_TRUE(read_file(fast / name) == read_file(reference / name)) << name;
            }
            // Leaves the scratch folder before the destructor of `fast` runs.
            fs::current_path(start);
        }
        limit_threads(max_threads);
    }
}

}  // namespace
