#include "blurmap/lens_list.h"

#include "lens_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using lens_lists::read;

TEST(ReadDOFMin, TakesTheLeadingNumberAndIgnoresTheRest) {
    struct Case {
        const char* arg;
        double DOF_min;
    } cases[] = {
        {"0.1", 0.1},
        {"0.5m", 0.5},    // a unit after the number is ignored
        {"  2", 2.0},     // leading blanks skipped
        {"1e-1", 0.1},
        {"-0.3", -0.3},
        {"abc", 0.0},     // no number at all: no depth of field required
        {"", 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(read_DOF_min(c.arg), c.DOF_min) << c.arg;
}

TEST(ReadLenses, NumbersLensLinesAndSkipsComments) {
    auto list = read(
        "1.5 APS-C\n"
        "# comment\n"
        "A50 50 1.8 22\n"
        "#another\n"
        "B85\t85  1.4 16 anything after the fourth field\r\n"
        " #C 35 2 16\n");  // only the very first character makes a comment
    EXPECT_EQ(list->crop_factor, 1.5);
    ASSERT_EQ(list->lens_count, 3);
    const Lens& a = list->lenses[0];
    EXPECT_STREQ(a.name, "A50");
    EXPECT_EQ(a.number, 0);
    EXPECT_EQ(a.focal, 0.05);
    EXPECT_EQ(a.fnum_min, 1.8);
    EXPECT_EQ(a.fnum_max, 22.0);
    const Lens& b = list->lenses[1];
    EXPECT_STREQ(b.name, "B85");
    EXPECT_EQ(b.number, 1);
    EXPECT_EQ(b.focal, 85 / 1000.0);
    EXPECT_EQ(b.fnum_min, 1.4);
    EXPECT_EQ(b.fnum_max, 16.0);
    EXPECT_STREQ(list->lenses[2].name, "#C");
    EXPECT_EQ(list->lenses[2].number, 2);
}

TEST(ReadLenses, BlankLineIsAnEmptyLens) {
    auto list = read("1\nA50 50 1.8 22\n\n \t\r\nB85 85 1.4 16");  // last line without line end
    ASSERT_EQ(list->lens_count, 4);
    for (int k : {1, 2}) {
        const Lens& blank = list->lenses[k];
        EXPECT_STREQ(blank.name, "");
        EXPECT_EQ(blank.number, k);
        EXPECT_EQ(blank.focal, 0.0);
        EXPECT_EQ(blank.fnum_min, 0.0);
        EXPECT_EQ(blank.fnum_max, 0.0);
    }
    EXPECT_STREQ(list->lenses[3].name, "B85");
    EXPECT_EQ(list->lenses[3].number, 3);
}

TEST(ReadLenses, LongLinesAreReadIn254CharacterPieces) {
    // 254 characters before the line end: the line end alone is a second
    // piece, a blank lens.
    std::string exact = "A50 50 1.8 22";
    exact += std::string(254 - exact.size(), ' ') + "\n";
    // A comment of 265 characters: its last 11 characters start a piece
    // of their own, which is a lens line.
    std::string comment = std::string("#").append(253, '-').append("C35 35 2 16\n");
    auto list = read("1\n" + exact + comment + "B85 85 1.4 16\n");
    ASSERT_EQ(list->lens_count, 4);
    EXPECT_STREQ(list->lenses[0].name, "A50");
    EXPECT_STREQ(list->lenses[1].name, "");
    EXPECT_STREQ(list->lenses[2].name, "C35");
    EXPECT_EQ(list->lenses[2].focal, 0.035);
    EXPECT_STREQ(list->lenses[3].name, "B85");
}

TEST(ReadLenses, HoldsExactlyAThousandLenses) {
    std::string text = "1\n# a full list\n";
    for (int k = 0; k < Nlens_max; ++k) text.append("L").append(std::to_string(k)).append(" 50 1.8 22\n");
    auto list = read(text);
    ASSERT_EQ(list->lens_count, Nlens_max);
    EXPECT_STREQ(list->lenses[999].name, "L999");
    EXPECT_EQ(list->lenses[999].number, 999);
}

// Past the thousandth lens line any line at all, a comment or a blank one
// too, ends the read; what then happens is the caller's to say.
TEST(ReadLenses, ALineAfterTheThousandthLensIsTooMany) {
    std::string full = "1\n";
    for (int k = 0; k < Nlens_max; ++k) full.append("L").append(std::to_string(k)).append(" 50 1.8 22\n");
    for (const char* after : {"M 85 1.4 16\n", "# a comment\n", "\n"}) {
        SCOPED_TRACE(after);
        const std::string text = full + after + "N 85 1.4 16\n";
        auto list = std::make_unique<LensList>();
        std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(read_lenses(in, *list), ListRead::too_many_lenses);
        std::fclose(in);
        EXPECT_EQ(list->lens_count, Nlens_max);
        EXPECT_STREQ(list->lenses[999].name, "L999");
    }
}

TEST(ReadLenses, NameOfNineteenCharactersFits) {
    auto list = read("1\nABCDEFGHIJKLMNOPQRS 50 1.8 22\n");
    EXPECT_STREQ(list->lenses[0].name, "ABCDEFGHIJKLMNOPQRS");
}

}  // namespace
