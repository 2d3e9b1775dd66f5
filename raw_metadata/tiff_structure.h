// The structure of a TIFF-based file (every DNG, and most camera raw
// formats) checked before a raw library reads it.  LibRaw takes a tag's
// data from wherever its offset points and its counts as they come: a
// pattern dimension of three values sends its TIFF parser outside its
// tables, and a file cut short is read with levels it made up (a black
// level of 1 for the 256 the file gave).  These checks decide first, from
// the file's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace raw_metadata {

// Reads `size` bytes at `offset` of a file into `out`: true when all of
// them were read.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t size)>;

// What is wrong with a classic TIFF file of `file_size` bytes, as the end
// of a message ("the file ends inside its BlackLevel (tag 50714): cut
// short or damaged"), or "" when nothing is or the file is not a classic
// TIFF.  Walks the chain of directories from the first, their SubIFDs and
// the EXIF directory (at most 64 directories, none twice) and refuses a
// directory, a tag's data or a strip or tile that lies past the end of
// the file, and strip or tile offsets and byte counts of different
// numbers.  In a DNG also: a CFARepeatPatternDim or BlackLevelRepeatDim
// that is not two SHORTs of at least 1, a CFAPattern or BlackLevel whose
// count is not that of its pattern, and a WhiteLevel of 0, of another
// count than the samples per pixel, or above 2^BitsPerSample - 1 for
// integer samples.  Reads nothing twice and allocates at most one
// directory's entries (786 kB).
std::string tiff_structure_fault(std::uint64_t file_size, const ReadAt& read_at);

// tiff_structure_fault() of the open regular file `fd`, read with
// pread(); a failed read is the fault "cannot be read: REASON".
std::string tiff_structure_fault(int fd);

}  // namespace raw_metadata
