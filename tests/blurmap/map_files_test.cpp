#include "blurmap/map_files.h"

#include "map_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using map_fixtures::Capture;
using map_fixtures::empty_maps;
using map_fixtures::named_lenses;

TEST(FnumbersFile, OneLineForEachRunOfALabelledRow) {
    auto maps = empty_maps();
    // Row 95: a one-column run at each end and one lens in between.
    maps->id_map[95][0] = 2;
    maps->apert_map[95][0] = 1.4f;
    maps->dist_map[95][0] = 0.5f;
    for (int j = 1; j < 299; ++j) {
        maps->id_map[95][j] = 1;
        maps->apert_map[95][j] = j % 2 ? 2.0f : 4.0f;
        maps->dist_map[95][j] = 1.25f;
    }
    maps->id_map[95][299] = 3;
    maps->apert_map[95][299] = 5.6f;
    maps->dist_map[95][299] = 10;
    // Row 155: a short run at the right end, column 299 included.
    for (int j = 0; j < 300; ++j) {
        maps->id_map[155][j] = j < 280 ? 4 : 5;
        maps->apert_map[155][j] = j < 299 ? 2.0f : 4.0f;
        maps->dist_map[155][j] = 3;
    }
    // Row 259: no lens gives DOF_min anywhere (lens 0, every value -1).
    Capture capture;
    write_fnumbers(capture.out, "Fnumbers.dat", *maps);
    EXPECT_EQ(capture.take(),
              "   25.0 95 \"f1.4 (0.5m)\"\n"
              "  149.5 95 \"f3.0 (1.2m)\"\n"  // 1.25 is held as a float below 1.25
              "  275.0 95 \"f5.6 (10.0m)\"\n"
              "  139.5 155 \"f2.0 (3.0m)\"\n"
              "  275.0 155 \"f2.1 (3.0m)\"\n"
              "  149.5 259 \"f-1.0 (-1.0m)\"\n");
}

TEST(LabelsFile, MeanCellOfEachWinningLensInTableOrder) {
    auto maps = empty_maps();
    auto list = named_lenses({"Far", "Never", "Near", "Idle"});
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) maps->id_map[i][j] = 3;  // with figure -1
    }
    const struct {
        int i, j, id;
        float bokeh;
    } wins[] = {
        {10, 20, 0, 3.0f}, {10, 21, 0, 1e-3f}, {12, 20, 0, 9.0f},
        {5, 5, 1, 0.0f},  // a zero figure is no win
        {0, 0, 2, 1.0f},
    };
    for (const auto& w : wins) {
        maps->id_map[w.i][w.j] = w.id;
        maps->bokeh_map[w.i][w.j] = w.bokeh;
    }
    Capture capture;
    count_labels(*maps, *list);
    write_labels(capture.out, "labels.dat", *list);
    EXPECT_EQ(capture.take(),
              "   20.3    10.7 Far\n"
              "    0.0     0.0 Near\n");
}

TEST(Summary, NamesTheBestCellOrSaysThereIsNone) {
    auto maps = empty_maps();
    auto list = named_lenses({"A50", "B100"});
    maps->id_map[3][5] = 1;
    maps->advantage_map[3][5] = 2.25f;
    Capture capture;
    print_summary(capture.out, "standard output", {2.25, 3, 5}, *maps, *list);
    // L of row 3 = 0.10352542631342089 m, S of column 5 = 1.0800523745162529 m.
    EXPECT_EQ(capture.take(),
              "\n  The best bokeh advantage =  2.250 for the lens B100 (f=100) at L= 0.104, S=   1.1\n\n");

    Capture none;
    print_summary(none.out, "standard output", {-1, -1, -1}, *maps, *list);
    EXPECT_EQ(none.take(),
              "\n  No bokeh advantage anywhere: no cell has two lenses that give DOF_min.\n\n");
}

}  // namespace
