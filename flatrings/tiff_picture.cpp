// A linear RGB TIFF through libtiff: 16-bit integer levels, clipped at
// 65535, or 32-bit float levels, clipped at 1.
#include "common/report.h"
#include "flatrings/photo.h"

#include <tiffio.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// libtiff reports through handlers that print on standard error; the last
// error is kept instead, for the one line that names the file.
std::string tiff_error;

void keep_error(const char*, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_error = text;
}

void ignore_warning(const char*, const char*, va_list) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

template <class T>
T field(TIFF* tif, ttag_t tag, T otherwise) {
    T value{};
    return TIFFGetField(tif, tag, &value) == 1 ? value : otherwise;
}

// libtiff decodes whatever a header claims, and the levels and the row
// buffer are allocated before the first row is read: a header of a few
// bytes may claim a gigabyte, or 65535 samples to a pixel.  So the strips
// must lie within the file and hold what the rows of the planes read need
// (the row buffer holds every sample of a pixel), before anything is
// allocated.  Uncompressed, that is byte for byte; compressed, no lossless
// scheme of TIFF gives more than about 1400 bytes for one (LZW's longest
// strings; Deflate's limit is 1032, PackBits' 64), and a photograph, with
// its noise, comes nowhere near it.
void check_strips(TIFF* tif, const char* file, std::uint32_t width, std::uint32_t height, bool separate) {
    constexpr std::uint64_t max_expansion = 1400;
    struct stat st {};
    if (::fstat(TIFFFileno(tif), &st) != 0) fail("cannot read %s: %s", file, std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t* offsets = nullptr;
    const std::uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) != 1 || TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 ||
        !offsets || !counts)
        fail("cannot read %s: no strips of image data", file);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t k = 0; k < strips; ++k) {
        if (offsets[k] > size || counts[k] > size - offsets[k])
            fail("cannot read %s: strip %u of %u runs past the end of the file: cut short or damaged", file, k + 1, strips);
        stored += counts[k];
    }
    const std::uint64_t line = TIFFScanlineSize64(tif);
    const std::uint64_t needed = line * height * (separate ? channel_count : 1);
    const bool compressed = field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) != COMPRESSION_NONE;
    if (line == 0 || needed / (compressed ? max_expansion : 1) > stored)
        fail("cannot read %s: its %sstrips hold %llu bytes, too few for the %llu bytes of %u x %u pixels: cut short or damaged",
             file, compressed ? "compressed " : "", static_cast<unsigned long long>(stored),
             static_cast<unsigned long long>(needed), width, height);
}

}  // namespace

void read_tiff(const std::string& path, Photo& photo) {
    const char* file = path.c_str();
    TIFFSetErrorHandler(keep_error);
    TIFFSetWarningHandler(ignore_warning);
    tiff_error.clear();
    // Read, not mapped ("m"): a file cut short while it is read must end
    // in an error message, not in a bus error.
    std::unique_ptr<TIFF, TiffCloser> owner(TIFFOpen(file, "rm"));
    if (!owner) fail("cannot read %s: %s", file, tiff_error.empty() ? "not a TIFF that libtiff can read" : tiff_error.c_str());
    TIFF* tif = owner.get();

    const auto photometric = field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
    const auto bits = field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto format = field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const auto spp = field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto planar = field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto width = field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    if (photometric == PHOTOMETRIC_PALETTE) fail("%s: a palette TIFF holds no linear levels", file);
    if (bits == 8)
        fail("%s: an 8-bit TIFF is almost never linear; give a 16-bit integer or 32-bit float linear RGB TIFF", file);
    if (photometric != PHOTOMETRIC_RGB || spp < 3)
        fail("%s: not an RGB TIFF (photometric interpretation %u, %u sample%s per pixel)", file, photometric, spp, spp == 1 ? "" : "s");
    const bool integer16 = bits == 16 && format == SAMPLEFORMAT_UINT;
    const bool float32 = bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    if (!integer16 && !float32)
        fail("%s: %u-bit %s samples; flatrings reads 16-bit integer or 32-bit float RGB", file, bits,
             format == SAMPLEFORMAT_IEEEFP ? "floating-point" : format == SAMPLEFORMAT_INT ? "signed" : "integer");
    if (TIFFIsTiled(tif)) fail("%s: a tiled TIFF is not supported; save it in strips", file);
    // Ring counts are 32-bit: a channel of one ring never holds more than
    // 65535 x 65535 values.  And the levels are held in memory: a header
    // may claim any size, so the strips must hold what it claims, and the
    // picture is bounded to what a flat field can sensibly be (a 16-bit
    // RGB image of 170 megapixels, 1 GiB), and with it the row buffer,
    // which holds every sample of a row, however many a pixel has.
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        fail("%s: an image of %u x %u pixels; flatrings reads 1 to 65535 pixels a side", file, width, height);
    check_strips(tif, file, width, height, planar == PLANARCONFIG_SEPARATE);
    constexpr std::uint64_t max_bytes = std::uint64_t{1} << 30;
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
    if (std::uint64_t{width} * height * channel_count * (bits / 8) + row_bytes > max_bytes) {
        if (spp == channel_count)
            fail("%s: an image of %u x %u pixels is larger than flatrings reads (1 GiB of levels)", file, width, height);
        fail("%s: an image of %u x %u pixels of %u samples is larger than flatrings reads (1 GiB of levels)", file, width,
             height, spp);
    }


    Picture& p = photo.picture;
    p.file = path;
    p.width = width;
    p.height = height;
    p.samples = channel_count;
    p.stride = std::size_t{width} * channel_count;
    p.period = 1;
    p.black_text = std::to_string(0);
    const std::size_t values = p.stride * height;
    try {
        if (integer16)
            photo.u16.resize(values);
        else
            photo.f32.resize(values);
    } catch (const std::bad_alloc&) {
        fail("%s: not enough memory for an image of %u x %u pixels", file, width, height);
    }
    std::vector<unsigned char> line(static_cast<std::size_t>(row_bytes));
    const std::size_t bytes = bits / 8;
    // Contiguous samples come a pixel at a time, separate planes a channel
    // at a time; either way the first three samples are red, green, blue.
    const unsigned planes = planar == PLANARCONFIG_SEPARATE ? channel_count : 1;
    const unsigned per_pixel = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    unsigned char* out = integer16 ? reinterpret_cast<unsigned char*>(photo.u16.data())
                                   : reinterpret_cast<unsigned char*>(photo.f32.data());
    for (unsigned plane = 0; plane < planes; ++plane)
        for (std::uint32_t row = 0; row < height; ++row) {
            tiff_error.clear();
            if (TIFFReadScanline(tif, line.data(), row, static_cast<std::uint16_t>(plane)) != 1)
                fail("cannot read %s: row %u: %s", file, row, tiff_error.empty() ? "damaged data" : tiff_error.c_str());
            unsigned char* dst = out + (std::size_t{row} * p.stride) * bytes;
            for (std::uint32_t col = 0; col < width; ++col)
                for (unsigned k = 0; k < (planes == 1 ? channel_count : 1); ++k) {
                    unsigned c = planes == 1 ? k : plane;
                    std::memcpy(dst + (std::size_t{col} * channel_count + c) * bytes,
                                line.data() + (std::size_t{col} * per_pixel + k) * bytes, bytes);
                }
        }

    if (integer16) {
        p.u16 = photo.u16.data();
        p.clip = 65535;
        p.key_bits = 16;
        p.key_zero = 0;
        p.key_scale = 1;
        p.dark_limit = 16;
        p.saturation_text = std::to_string(65535);
    } else {
        // Float keys: 2^22 steps from black to white, black at 2^16 so that
        // values a little below black (noise, a black level subtracted)
        // keep keys of their own down to -1/64.
        p.f32 = photo.f32.data();
        p.key_bits = 23;
        p.key_zero = 65536;
        p.key_scale = 4194304;
        p.dark_limit = 16.0 / 65535;
        p.saturation_text = std::to_string(1);
    }
}
