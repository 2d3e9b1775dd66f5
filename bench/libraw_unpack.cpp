// The yardstick of the flatrings benchmark: what LibRaw alone needs to
// open a raw file and unpack its sensor data, and nothing more.
//
//   libraw_unpack FILE
#include <libraw/libraw.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_file(argv[1]) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) {
        std::fprintf(stderr, "libraw_unpack: cannot unpack %s\n", argv[1]);
        return 1;
    }
    // Touch the data, as flatrings does, so that no page stays unread.
    const libraw_data_t& d = raw->imgdata;
    unsigned long sum = 0;
    for (std::size_t i = 0; i < std::size_t{d.sizes.raw_pitch} / 2 * d.sizes.raw_height; i += 4096) sum += d.rawdata.raw_image[i];
    return sum == 1 ? 3 : 0;
}
