// The code that opens an image before any raw library sees it: the
// structure checks of raw_metadata on the input as a file's bytes, and
// flatrings' TIFF reader on what they let through (as flatrings reads a
// TIFF that LibRaw does not take).  LibRaw itself is left out: it is not
// built with the fuzzer's instrumentation, and crashes on inputs the
// checks exist to stop.  Beyond "no crash, no overrun, no undefined
// arithmetic": the checks give the same verdict read from memory and from
// the file, a refused TIFF ends the run with status 1, and an accepted one
// is a picture of 1 to 65535 pixels a side whose levels fill their buffer.

#include "flatrings_harness.h"
#include "harness.h"

#include "flatrings/photo.h"
#include "raw_metadata/tiff_structure.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return -1;
    const std::string input = fuzz::shown(reinterpret_cast<const char*>(data), size);
    const std::string fault = raw_metadata::tiff_structure_fault(size, [&](std::uint64_t offset, unsigned char* out, std::size_t n) {
        if (offset > size || n > size - offset) fuzz::finding("a read past the input: %s", input.c_str());
        std::memcpy(out, data + offset, n);
        return true;
    });

    const std::string path = fuzz::scratch_file("image.tif");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fuzz::finding("cannot write the scratch file %s", path.c_str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fuzz::finding("cannot open the scratch file %s", path.c_str());
    const std::string from_file = raw_metadata::tiff_structure_fault(fd);
    ::close(fd);
    if (from_file != fault)
        fuzz::finding("from memory \"%s\", from the file \"%s\": %s", fault.c_str(), from_file.c_str(), input.c_str());
    if (!fault.empty()) return 0;

    Photo photo;
    try {
        read_tiff(path, photo);
    } catch (const fuzz::FlatringsEnded& ended) {
        if (ended.status != 1) fuzz::finding("refused with status %d: %s", ended.status, input.c_str());
        return 0;
    }
    const Picture& p = photo.picture;
    const std::size_t values = p.stride * p.height;
    const bool integer = p.u16 != nullptr && p.f32 == nullptr && photo.u16.size() == values && p.u16 == photo.u16.data();
    const bool floating = p.f32 != nullptr && p.u16 == nullptr && photo.f32.size() == values && p.f32 == photo.f32.data();
    if (p.width < 1 || p.width > 65535 || p.height < 1 || p.height > 65535 || p.samples != channel_count ||
        p.stride != std::size_t{p.width} * channel_count || !(integer || floating))
        fuzz::finding("accepted a picture of %u x %u, %u samples, stride %zu: %s", p.width, p.height, p.samples, p.stride,
                      input.c_str());
    return 0;
}
