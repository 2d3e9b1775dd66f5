#include "raw_metadata/raw_metadata.h"

#include "common/input_file.h"
#include "common/text.h"
#include "raw_metadata/tiff_structure.h"

#include <cstring>

#include <unistd.h>

namespace raw_metadata {
namespace {

std::string text_of(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

RawHandle open_raw(const std::string& path, std::string& error, bool* unknown_format) {
    if (unknown_format) *unknown_format = false;
    // LibRaw reports a missing or unreadable file only as an input/output
    // error, and would wait for ever on a FIFO: the name is looked at, and
    // the file opened once, first.
    const int fd = open_regular_input(path, error);
    if (fd < 0) return nullptr;
    // LibRaw's TIFF parser trusts a file's counts and offsets: a damaged
    // one can crash it or have it make up levels.  Its structure is
    // checked here, from the file's own bytes, before LibRaw sees it.  (The
    // other way, reading in a child process that may crash, would cost the
    // unpacked sensor data a copy between processes, and would still read
    // a cut file's made-up levels without a word.)
    const std::string fault = tiff_structure_fault(fd);
    ::close(fd);
    if (!fault.empty()) {
        error = "cannot read " + path + ": " + fault;
        return nullptr;
    }
    // Without these options LibRaw prints its own complaints on standard
    // error; the caller reports the failure once, in its own words.
    RawHandle raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    int status = raw->open_file(path.c_str());
    if (status != LIBRAW_SUCCESS) {
        // A file too short for any raw layout ends LibRaw's probing with
        // an input/output error: to the user, that too is not a raw file.
        bool not_raw = status == LIBRAW_FILE_UNSUPPORTED || status == LIBRAW_IO_ERROR;
        if (unknown_format) *unknown_format = not_raw;
        error = "cannot read " + path + ": " +
                (not_raw ? std::string("not a camera raw file that LibRaw can read")
                         : std::string(libraw_strerror(status)));
        return nullptr;
    }
    return raw;
}

RawMetadata metadata_of(const LibRaw& raw) {
    const libraw_data_t& d = raw.imgdata;
    RawMetadata m;
    m.maker = text_of(d.idata.make, sizeof d.idata.make);
    m.model = text_of(d.idata.model, sizeof d.idata.model);
    m.lens = text_of(d.lens.Lens, sizeof d.lens.Lens);
    if (m.lens.empty()) m.lens = text_of(d.lens.makernotes.Lens, sizeof d.lens.makernotes.Lens);
    m.focal_length_mm = d.other.focal_len > 0 ? double{d.other.focal_len} : 0;
    m.f_number = d.other.aperture > 0 ? double{d.other.aperture} : 0;
    m.width = d.sizes.width;
    m.height = d.sizes.height;
    return m;
}

const char* unprintable_text(const RawMetadata& m) {
    if (!is_printable_utf8(m.maker)) return "camera maker";
    if (!is_printable_utf8(m.model)) return "camera model";
    if (!is_printable_utf8(m.lens)) return "lens model";
    return nullptr;
}

bool read_raw_metadata(const std::string& path, RawMetadata& metadata, std::string& error) {
    RawHandle raw = open_raw(path, error);
    if (!raw) return false;
    metadata = metadata_of(*raw);
    return true;
}

}  // namespace raw_metadata
