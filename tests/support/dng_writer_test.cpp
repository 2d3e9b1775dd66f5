// The synthetic DNG as LibRaw sees it: every site's count where it was put,
// the filter array, the black pattern and the saturation level.
#include "support/dng_writer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>

namespace {

using dng_writer::DngImage;

// One step right adds 1 and one step down adds 7, so a shifted or transposed image shows. On 60 x
// 40 sites the counts run from 300 to 632, above the black levels and below the white level of
// 4095.
std::uint16_t site_count(std::uint32_t row, std::uint32_t col) {
    return static_cast<std::uint16_t>(300 + row * 7 + col);
}

TEST(DngWriter, LibRawReadsBackEverySite) {
    test_support::ScratchDir dir;
    DngImage image;
    image.width = 60;
    image.height = 40;
    image.black = {256, 250, 260, 270};
    dng_writer::write_dng(dir / "flat.dng", image, site_count);

    // On the heap because a LibRaw object is large for the stack.
    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file((dir / "flat.dng").c_str()), LIBRAW_SUCCESS);
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    const libraw_data_t& d = raw->imgdata;
    ASSERT_NE(d.rawdata.raw_image, nullptr);
    EXPECT_EQ(d.sizes.width, 60);
    EXPECT_EQ(d.sizes.height, 40);
    EXPECT_EQ(d.color.maximum, 4095u);
    // LibRaw keeps the size of the black pattern in cblack[4] and cblack[5], and its entries from
    // cblack[6] on.
    EXPECT_EQ(d.color.cblack[4], 2u);
    EXPECT_EQ(d.color.cblack[5], 2u);
    // LibRaw may move a part common to all the sites into `black`, so the sums are compared, not
    // the split.
    EXPECT_EQ(d.color.cblack[6] + d.color.black, 256u);
    EXPECT_EQ(d.color.cblack[9] + d.color.black, 270u);
    // RGGB: LibRaw numbers the second green 3.
    EXPECT_EQ(raw->COLOR(0, 0), 0);
    EXPECT_EQ(raw->COLOR(0, 1), 1);
    EXPECT_EQ(raw->COLOR(1, 0), 3);
    EXPECT_EQ(raw->COLOR(1, 1), 2);
    // raw_pitch counts bytes, so half of it is the row length in 16-bit samples, which need not
    // equal the width.
    const std::size_t pitch = d.sizes.raw_pitch / 2;
    for (std::uint32_t row = 0; row < 40; ++row)
        for (std::uint32_t col = 0; col < 60; ++col)
            ASSERT_EQ(d.rawdata.raw_image[row * pitch + col], site_count(row, col)) << row << "," << col;
}

TEST(DngWriter, SixBySixPatternComesBackAsXTrans) {
    test_support::ScratchDir dir;
    DngImage image;
    image.width = 36;
    image.height = 24;
    image.cfa_rows = image.cfa_cols = 6;
    image.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    dng_writer::write_dng(dir / "xtrans.dng", image, site_count);

    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file((dir / "xtrans.dng").c_str()), LIBRAW_SUCCESS);
    // 9 is the value LibRaw gives `filters` for an X-Trans pattern.
    EXPECT_EQ(raw->imgdata.idata.filters, 9u);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) EXPECT_EQ(raw->COLOR(row, col), image.cfa[static_cast<std::size_t>(row * 6 + col)]);
}

TEST(DngWriter, RefusesAnInconsistentSpec) {
    test_support::ScratchDir dir;
    DngImage image;
    // Three entries for the default 2 x 2 pattern.
    image.cfa = {0, 1, 2};
    EXPECT_THROW(dng_writer::write_dng(dir / "bad.dng", image, site_count), std::runtime_error);
    // Back to a valid image, so that the next throw can come only from the 5 counts given for
    // 240000 sites.
    image = DngImage{};
    EXPECT_THROW(dng_writer::write_dng(dir / "bad.dng", image, std::vector<std::uint16_t>(5)), std::runtime_error);
    // The description is valid here; the missing parent folder makes opening the file fail.
    EXPECT_THROW(dng_writer::write_dng(dir / "no-such-dir" / "bad.dng", DngImage{}, site_count), std::runtime_error);
}

}  // namespace
