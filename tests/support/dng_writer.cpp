/*
 * Writes a 16-bit single-sample sensor image as a DNG through libtiff, asking a function for the
 * count of each site. Both write_dng() overloads take one path: check the description, set the
 * tags, write the rows from the top, write the image directory, then attach an EXIF directory if
 * there is something to put in it. That order matters, since the tags describe the rows that
 * follow and the EXIF step starts a new directory. Failures that are detected throw, and the file
 * handle is closed as the exception passes.
 */
#include "support/dng_writer.h"

#include <tiffio.h>

#include <memory>
#include <stdexcept>

namespace dng_writer {
namespace {

struct TiffCloser {
    // Runs when the owning pointer goes out of scope, also when fail() throws; a null handle from
    // a failed open does not reach it.
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw std::runtime_error("dng_writer: " + file.string() + ": " + what);
}

// The message is a plain pointer, so the call made for each sensor row builds no string unless it
// fails.
void check(bool ok, const std::filesystem::path& file, const char* what) {
    if (!ok) fail(file, what);
}

// The EXIF sub-directory (focal length, f-number, lens) goes after the
// image's directory; the image's directory is then rewritten with the
// offset of the EXIF one, which libtiff can only do once that is known.
void write_exif(TIFF* tif, const std::filesystem::path& file, const DngImage& image) {
    // This call returns 0 for success, unlike the directory calls below, hence the opposite
    // comparison. It replaces the current directory, so the image's must be on disk already.
    check(TIFFCreateEXIFDirectory(tif) == 0, file, "cannot start the EXIF directory");
    if (image.focal_length_mm > 0) TIFFSetField(tif, EXIFTAG_FOCALLENGTH, image.focal_length_mm);
    if (image.f_number > 0) TIFFSetField(tif, EXIFTAG_FNUMBER, image.f_number);
    if (!image.lens_model.empty()) TIFFSetField(tif, EXIFTAG_LENSMODEL, image.lens_model.c_str());
    if (image.subject_distance_m > 0) TIFFSetField(tif, EXIFTAG_SUBJECTDISTANCE, image.subject_distance_m);
    if (image.focal_length_35mm > 0) TIFFSetField(tif, EXIFTAG_FOCALLENGTHIN35MMFILM, image.focal_length_35mm);
    toff_t exif_offset = 0;
    check(TIFFWriteCustomDirectory(tif, &exif_offset) != 0, file, "cannot write the EXIF directory");
    // Makes the image's directory current again; without this the offset below would be set on the
    // EXIF directory.
    check(TIFFSetDirectory(tif, 0) != 0, file, "cannot go back to the image directory");
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exif_offset);
    check(TIFFRewriteDirectory(tif) != 0, file, "cannot rewrite the image directory");
}

}  // namespace

void write_dng(const std::filesystem::path& file, const DngImage& image, const SiteLevel& level) {
    // These checks come before the file is opened for writing, which would empty an existing one.
    if (image.width == 0 || image.height == 0) fail(file, "empty sensor");
    // A 2 x 2 pattern with three entries fails as 3 against 4. The empty() test catches 0 x 0,
    // where both sides of the comparison are 0.
    if (image.cfa.size() != std::size_t{image.cfa_rows} * image.cfa_cols || image.cfa.empty())
        fail(file, "the CFA pattern does not have cfa_rows x cfa_cols entries");
    if (image.black.size() != 1 && image.black.size() != 4) fail(file, "black must have 1 or 4 levels");

    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.c_str(), "w"));
    if (!tif) fail(file, "cannot create the file");
    TIFF* t = tif.get();

    static const std::uint8_t dng_version[4] = {1, 4, 0, 0};
    static const std::uint8_t dng_backward[4] = {1, 1, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Strips of 64 rows: 400 rows make six full strips and one of 16.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(t, TIFFTAG_MAKE, image.make.c_str());
    TIFFSetField(t, TIFFTAG_MODEL, image.model.c_str());
    TIFFSetField(t, TIFFTAG_DNGVERSION, dng_version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, dng_backward);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, image.unique_camera_model.c_str());
    const std::uint16_t cfa_dim[2] = {image.cfa_rows, image.cfa_cols};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, cfa_dim);
    // The pattern's length varies, so libtiff takes a count before the data: 4 for RGGB, 36 for a
    // 6 x 6 pattern.
    TIFFSetField(t, TIFFTAG_CFAPATTERN, static_cast<int>(image.cfa.size()), image.cfa.data());
    static const std::uint8_t cfa_plane_colors[3] = {0, 1, 2};
    TIFFSetField(t, TIFFTAG_CFAPLANECOLOR, 3, cfa_plane_colors);
    TIFFSetField(t, TIFFTAG_CFALAYOUT, 1);
    // Four levels repeat as 2 x 2 and one as 1 x 1, so the product of the dimensions equals the
    // count written with the levels.
    const std::uint16_t black_dim[2] = {static_cast<std::uint16_t>(image.black.size() == 4 ? 2 : 1),
                                        static_cast<std::uint16_t>(image.black.size() == 4 ? 2 : 1)};
    TIFFSetField(t, TIFFTAG_BLACKLEVELREPEATDIM, black_dim);
    // libtiff takes the black levels as floats, so the 16-bit values are converted first.
    std::vector<float> black(image.black.begin(), image.black.end());
    TIFFSetField(t, TIFFTAG_BLACKLEVEL, static_cast<int>(black.size()), black.data());
    const std::uint32_t white = image.white;
    // The tag is an array of 32-bit values even for one level, hence the widened local and its
    // address.
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    // The colour matrix has to exist for a raw converter to accept the
    // file; the levels most tests read are taken before any colour work.
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, image.color_matrix.data());
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    static const float neutral[3] = {1, 1, 1};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    const auto& area = image.active_area;
    // The order is top, left, bottom, right, so entries 0 and 2 are held against the height and 1
    // and 3 against the width. On 600 x 400, {10, 20, 390, 580} passes.
    if (area != std::array<std::uint32_t, 4>{}) {
        if (!(area[0] < area[2] && area[2] <= image.height && area[1] < area[3] && area[3] <= image.width))
            fail(file, "the active area does not lie inside the sensor");
        TIFFSetField(t, TIFFTAG_ACTIVEAREA, area.data());
    }
    // The width alone decides whether the crop tags are written.
    if (image.default_crop_size[0] > 0) {
        const float origin[2] = {static_cast<float>(image.default_crop_origin[0]),
                                 static_cast<float>(image.default_crop_origin[1])};
        const float size[2] = {static_cast<float>(image.default_crop_size[0]),
                               static_cast<float>(image.default_crop_size[1])};
        TIFFSetField(t, TIFFTAG_DEFAULTCROPORIGIN, origin);
        TIFFSetField(t, TIFFTAG_DEFAULTCROPSIZE, size);
    }
    // libtiff cannot write an empty EXIF directory: without focal length,
    // f-number, lens, distance and 35 mm focal length the file has none.
    const bool exif = image.focal_length_mm > 0 || image.f_number > 0 || !image.lens_model.empty() ||
                      image.subject_distance_m > 0 || image.focal_length_35mm > 0;
    // A placeholder, so that the directory has the entry from its first writing; write_exif() puts
    // in the real offset.
    if (exif) TIFFSetField(t, TIFFTAG_EXIFIFD, toff_t{0});

    // One buffer serves all the rows. `level` is asked row first, then column.
    std::vector<std::uint16_t> row(image.width);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) row[x] = level(y, x);
        check(TIFFWriteScanline(t, row.data(), y, 0) == 1, file, "cannot write the sensor data");
    }
    // Has to come before write_exif(), which goes back to this directory as number 0.
    check(TIFFWriteDirectory(t) != 0, file, "cannot write the image directory");
    if (exif) write_exif(t, file, image);
}

void write_dng(const std::filesystem::path& file, const DngImage& image, const std::vector<std::uint16_t>& sites) {
    // Checked before the lambda below indexes `sites`: the default 600 x 400 sensor needs 240000
    // counts, and row 1, column 2 is entry 602.
    if (sites.size() != std::size_t{image.width} * image.height) fail(file, "sites must hold width x height counts");
    write_dng(file, image, [&](std::uint32_t row, std::uint32_t col) { return sites[std::size_t{row} * image.width + col]; });
}

}  // namespace dng_writer
