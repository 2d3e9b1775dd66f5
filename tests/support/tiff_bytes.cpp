/*
 * Assembles small TIFF files in memory and reads or patches their first directory by byte offset.
 * The builder writes the header, the data padded to an even length, the directory, and then the
 * values too long for their entries. The other functions follow the offset at byte 4, find an
 * entry by its tag, and go 4 bytes into it for the count or 8 for the value field.
 */
#include "support/tiff_bytes.h"

#include <algorithm>
#include <stdexcept>

namespace tiff_bytes {
namespace {

void put16(std::string& out, std::uint32_t v, bool big_endian = false) {
    const char low = static_cast<char>(v & 0xFF), high = static_cast<char>(v >> 8 & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
}

// The halves swap as well as the bytes: 0x00010002 becomes 02 00 01 00, or 00 01 00 02 when
// big-endian.
void put32(std::string& out, std::uint32_t v, bool big_endian = false) {
    put16(out, big_endian ? v >> 16 : v & 0xFFFF, big_endian);
    put16(out, big_endian ? v & 0xFFFF : v >> 16, big_endian);
}

std::uint32_t get16(const std::string& s, std::size_t at) {
    // get32 reads through here too, so this check covers both widths.
    if (at + 2 > s.size()) throw std::runtime_error("tiff_bytes: offset past the end");
    return static_cast<unsigned char>(s[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

std::uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

void set32(std::string& s, std::size_t at, std::uint32_t v) {
    std::string bytes;
    put32(bytes, v);
    s.replace(at, 4, bytes);
}

}  // namespace

std::string build(std::vector<Field> fields, const std::string& data, bool big_endian) {
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    const bool be = big_endian;
    // The explicit length keeps the zero byte, at which a plain literal would end.
    std::string out = be ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    const std::uint32_t directory = static_cast<std::uint32_t>(8 + data.size() + data.size() % 2);
    put32(out, directory, be);
    out += data;
    if (data.size() % 2) out += '\0';
    std::string extra;
    // Two fields after 5 bytes of data: the directory starts at 8 + 5 + 1 = 14, and the long
    // values at 14 + 2 + 24 + 4 = 44.
    std::uint32_t extra_at = directory + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
    put16(out, static_cast<std::uint32_t>(fields.size()), be);
    for (const Field& f : fields) {
        put16(out, f.tag, be);
        put16(out, f.type, be);
        put32(out, static_cast<std::uint32_t>(f.values.size()), be);
        std::string bytes;
        for (std::uint32_t v : f.values) f.type == short_type ? put16(bytes, v, be) : put32(bytes, v, be);
        // Two SHORTs fill the 4-byte field exactly; three take 6 bytes, so the entry holds their
        // offset instead. Shorter values stand first and are padded with zeros.
        if (bytes.size() <= 4) {
            bytes.resize(4, '\0');
            out += bytes;
        } else {
            put32(out, extra_at + static_cast<std::uint32_t>(extra.size()), be);
            extra += bytes;
        }
    }
    put32(out, 0, be);
    return out + extra;
}

std::uint32_t first_directory(const std::string& tiff) { return get32(tiff, 4); }

std::uint32_t entry_at(const std::string& tiff, std::uint32_t directory, std::uint16_t tag) {
    const std::uint32_t n = get16(tiff, directory);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t at = directory + 2 + 12 * k;
        if (get16(tiff, at) == tag) return at;
    }
    throw std::runtime_error("tiff_bytes: no tag " + std::to_string(tag));
}

void set_count(std::string& tiff, std::uint16_t tag, std::uint32_t count) {
    set32(tiff, entry_at(tiff, first_directory(tiff), tag) + 4, count);
}

void set_field(std::string& tiff, std::uint16_t tag, std::uint32_t field) {
    set32(tiff, entry_at(tiff, first_directory(tiff), tag) + 8, field);
}

std::uint32_t field_of(const std::string& tiff, std::uint16_t tag) {
    return get32(tiff, entry_at(tiff, first_directory(tiff), tag) + 8);
}

void set_next_directory(std::string& tiff, std::uint32_t offset) {
    const std::uint32_t directory = first_directory(tiff);
    // The link follows the last entry, so its place depends on the count stored in the file.
    set32(tiff, directory + 2 + 12 * get16(tiff, directory), offset);
}

}  // namespace tiff_bytes
