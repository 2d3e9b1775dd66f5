#include "flatrings/photo.h"

#include "common/report.h"

#include <cstdio>
#include <cstring>

namespace {

// Camera raw formats are mostly TIFF underneath; only a TIFF that LibRaw
// does not take as a raw file is read as a picture of RGB levels.
bool starts_as_tiff(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    std::size_t got = std::fread(head, 1, 4, f);
    std::fclose(f);
    if (got < 4) return false;
    static const unsigned char forms[4][4] = {
        {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};  // classic and BigTIFF
    for (const auto& form : forms)
        if (std::memcmp(head, form, 4) == 0) return true;
    return false;
}

}  // namespace

void read_photo(const std::string& path, Photo& photo) {
    std::string error;
    bool unknown_format = false;
    raw_metadata::RawHandle raw = raw_metadata::open_raw(path, error, &unknown_format);
    if (raw) return read_raw(path, std::move(raw), photo);
    if (unknown_format && starts_as_tiff(path)) return read_tiff(path, photo);
    fail("%s", error.c_str());
}
