// Classic TIFF files at the level of their bytes: small ones
// written by hand, and the directory entries of any one changed in place,
// for the files a writing library would never make (a header claiming a
// gigabyte over a strip of a few bytes, a count that disagrees with its
// tag, an offset past the end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tiff_bytes {

// TIFF field types.
constexpr std::uint16_t short_type = 3;
constexpr std::uint16_t long_type = 4;

// One directory entry of SHORT or LONG values.
struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values;
};

// A TIFF of one directory holding `fields` (written in the order of their
// tags), with `data` right after the 8-byte header, at offset 8, so that
// a StripOffsets of 8 points at it.  Values that do not fit in an entry
// follow the directory.  Big-endian ("MM") when asked; the functions
// below read and change little-endian files only.
std::string build(std::vector<Field> fields, const std::string& data, bool big_endian = false);

// The offset of the first directory.
std::uint32_t first_directory(const std::string& tiff);

// The offset of the entry of `tag` in the directory at `directory`;
// throws std::runtime_error when there is none.
std::uint32_t entry_at(const std::string& tiff, std::uint32_t directory, std::uint16_t tag);

// Changes the count, or the value field (the value itself, or its offset
// when it does not fit), of the entry of `tag` in the first directory.
void set_count(std::string& tiff, std::uint16_t tag, std::uint32_t count);
void set_field(std::string& tiff, std::uint16_t tag, std::uint32_t field);

// The value field of the entry of `tag` in the first directory.
std::uint32_t field_of(const std::string& tiff, std::uint16_t tag);

// Points the first directory's link to the next one at `offset`.
void set_next_directory(std::string& tiff, std::uint32_t offset);

}  // namespace tiff_bytes
