#include "blurmap/grid.h"

#include <cmath>

double L_of_row(int i) {
    // 1.4996870826184039 is log10(31.6): row 299 frames 31.6 times row 0.
    return 0.1 * std::pow(10.0, (i / 299.0) * 1.4996870826184039);
}

double S_of_col(int j) {
    return std::pow(10.0, (j / 299.0) * 2);
}
