// The matrix files field by field: the rows split at their fixed field
// widths, and the values packed as the page carries them.
#include "blurmap-page/matrix_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string repeat(const std::string& field, int times) {
    std::string row;
    for (int k = 0; k < times; ++k) row += field;
    return row;
}

TEST(SplitRow, CutsFieldsAtTheirWidthsAndDecimals) {
    const std::string full_best = repeat("  1.979", 300);
    struct Case {
        const char* what;
        Matrix matrix;
        std::string line;
        RowFault::Kind kind;
        int count;
        std::vector<std::string> first;  // the first values, when the row is whole
    };
    const Case cases[] = {
        {"padded to the width", Matrix::best, full_best, RowFault::none, 300, {"1.979", "1.979"}},
        // A value as wide as its field touches the one before it; a wider one
        // is written in full.
        {"touching values", Matrix::best, "150.891152.347" + repeat("  1.000", 298), RowFault::none, 300,
         {"150.891", "152.347", "1.000"}},
        {"wider than the field", Matrix::best, "  1.9791234.567" + repeat("  1.000", 298), RowFault::none, 300,
         {"1.979", "1234.567", "1.000"}},
        {"no point in nan and inf", Matrix::best, "   -nan1234.567    inf   -inf" + repeat("    nan", 296),
         RowFault::none, 300, {"-nan", "1234.567", "inf", "-inf", "nan"}},
        {"the marker of no lens", Matrix::id, "  -1" + repeat("   7", 299), RowFault::none, 300, {"-1", "7"}},
        {"a one-decimal file", Matrix::apert, repeat(" 22.0", 299) + "100.0", RowFault::none, 300, {"22.0"}},
        {"a value short", Matrix::best, repeat("  1.979", 299), RowFault::too_few, 299, {}},
        {"an empty line", Matrix::bokeh, "", RowFault::too_few, 0, {}},
        {"a value more", Matrix::best, full_best + "  1.979", RowFault::too_many, 300, {}},
        {"a carriage return after the last", Matrix::best, full_best + "\r", RowFault::too_many, 300, {}},
        // Boundary rows: padding one short or one long of the width.
        {"padding one short", Matrix::best, " 1.979" + repeat("  1.979", 299), RowFault::bad_field, 0, {}},
        {"padding one long", Matrix::best, "  1.979   1.979" + repeat("  1.979", 298), RowFault::bad_field, 1, {}},
        {"a decimal short", Matrix::dist, repeat("   2.50", 12) + "    2.5" + repeat("   2.50", 287),
         RowFault::bad_field, 12, {}},
        {"not a digit", Matrix::best, repeat("  1.979", 5) + "  1.9x9" + repeat("  1.979", 294), RowFault::bad_field,
         5, {}},
        {"a tab", Matrix::id, "\t  7" + repeat("   7", 299), RowFault::bad_field, 0, {}},
        {"a point in an integer field", Matrix::id, " 7.0" + repeat("   7", 299), RowFault::bad_field, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Field> fields(300);
        RowFault fault = split_row(c.line, field_form(c.matrix), 10, fields.data());
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.count, c.count);
        for (size_t k = 0; k < c.first.size(); ++k)
            EXPECT_EQ(c.line.substr(fields[k].start - 10, fields[k].length), c.first[k]) << "value " << k;
    }
}

TEST(PackedValues, WritesARunOfEqualValuesOnce) {
    // Cell 0 to 4 "1.000", cell 5 "-1.000", the rest "1.000" again; the
    // runs go on across the ends of the rows.
    MatrixText m;
    m.text = "  1.000 -1.000";
    m.fields.assign(Ncells, Field{2, 5});
    m.fields[5] = Field{8, 6};
    EXPECT_EQ(packed_values(m), "1.000*5 -1.000 1.000*89994");
}

}  // namespace
