#include "reference/map_files_reference.h"

#include "map_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

using map_fixtures::Capture;
using map_fixtures::empty_maps;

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

}  // namespace
