#include "blurmap/map_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Collects what a writer sends to its stream.
struct Capture {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ~Capture() { std::free(text); }
    std::string take() {
        std::fclose(out);
        out = nullptr;
        return std::string(text, size);
    }
};

std::unique_ptr<Maps> empty_maps() {
    auto maps = std::make_unique<Maps>();
    for (int i = 0; i < Ngrid; ++i) {
        for (int j = 0; j < Ngrid; ++j) {
            maps->bokeh_map[i][j] = -1;
            maps->apert_map[i][j] = -1;
            maps->dist_map[i][j] = -1;
            maps->advantage_map[i][j] = -1;
        }
    }
    return maps;
}

std::unique_ptr<LensList> named_lenses(std::initializer_list<const char*> names) {
    auto list = std::make_unique<LensList>();
    list->crop_factor = 1;
    for (const char* name : names) {
        Lens& lens = list->lenses[list->lens_count];
        std::strcpy(lens.name, name);
        lens.number = list->lens_count;
        lens.focal = 0.05 * (list->lens_count + 1);
        ++list->lens_count;
    }
    return list;
}

// 300 lines, and from row 1 on 300 fields of one width with nothing
// between them (row 0 of these fixtures holds a value wider than its field).
void expect_matrix_shape(const std::string& text, size_t width) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (count > 0) {
            EXPECT_EQ(line.size(), 300 * width) << "line " << count;
        }
        ++count;
    }
    EXPECT_EQ(count, 300);
    EXPECT_EQ(text.back(), '\n');
}

TEST(MatrixFiles, WriteEveryCellInItsFieldWidth) {
    auto maps = empty_maps();
    maps->id_map[0][0] = 7;  // negative figure: shown as no lens
    maps->id_map[0][1] = 999;
    maps->id_map[0][2] = 5;
    for (float (*map)[Ngrid] : {maps->bokeh_map, maps->apert_map, maps->dist_map}) {
        map[0][1] = 2.8f;
        map[0][2] = 123456.789f;  // wider than every field: written in full
    }
    maps->bokeh_map[0][1] = 0;  // zero is not negative: the lens shows
    maps->id_map[299][299] = 3;
    maps->bokeh_map[299][299] = 2.5f;

    const struct {
        void (*write)(std::FILE*, const char*, const Maps&);
        size_t width;
        std::string row0;  // first three fields of row 0, then the next one
        std::string end;   // last two fields of row 299
    } cases[] = {
        {write_id, 4, "  -1 999   5  -1", "  -1   3\n"},
        {write_bokeh, 9, "   -1.000    0.000123456.789   -1.000", "   -1.000    2.500\n"},
        {write_apert, 5, " -1.0  2.8123456.8 -1.0", " -1.0 -1.0\n"},
        {write_dist, 7, "  -1.00   2.80123456.79  -1.00", "  -1.00  -1.00\n"},
    };
    for (const auto& c : cases) {
        Capture capture;
        c.write(capture.out, "x.dat", *maps);
        std::string text = capture.take();
        EXPECT_EQ(text.substr(0, c.row0.size()), c.row0);
        EXPECT_EQ(text.substr(text.size() - c.end.size()), c.end);
        expect_matrix_shape(text, c.width);
    }
}

TEST(BestFile, NamesTheFirstOfTheHighestCells) {
    auto maps = empty_maps();
    maps->advantage_map[2][299] = 2.4999f;
    maps->advantage_map[3][7] = 2.5f;
    maps->advantage_map[3][5] = 2.5f;
    maps->advantage_map[4][0] = 2.5f;
    maps->advantage_map[5][5] = std::nanf("");  // never compares higher
    Capture capture;
    BestCell best = write_best(capture.out, "best.dat", *maps);
    std::string text = capture.take();
    EXPECT_EQ(best.best_row, 3);
    EXPECT_EQ(best.best_col, 5);
    EXPECT_EQ(best.best_advantage, 2.5);
    EXPECT_EQ(text.substr(0, 14), " -1.000 -1.000");
    expect_matrix_shape(text, 7);

    Capture none;
    best = write_best(none.out, "best.dat", *empty_maps());
    none.take();
    EXPECT_EQ(best.best_row, -1);
    EXPECT_EQ(best.best_advantage, -1);
}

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
    write_labels(capture.out, "labels.dat", *maps, *list);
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
