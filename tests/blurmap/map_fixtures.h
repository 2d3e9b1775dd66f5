// Small maps and lens tables for the writers' tests, and a stream that
// collects what a writer sends.
#pragma once

#include "blurmap/grid.h"
#include "blurmap/lens_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace map_fixtures {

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

// Maps of a grid where no lens gives DOF_min: lens 0 and -1 everywhere.
inline std::unique_ptr<Maps> empty_maps() {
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

// Lenses with these names and focal lengths of 50, 100, 150 ... mm.
inline std::unique_ptr<LensList> named_lenses(std::initializer_list<const char*> names) {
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

}  // namespace map_fixtures
