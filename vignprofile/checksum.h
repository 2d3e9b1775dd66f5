// A checksum of a file's content, to tell a file that was only touched (its
// modification time changed, its bytes did not) from one that changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The 64-bit checksum of the whole content of `path`; false, with errno
// set, when it cannot be read.  Not cryptographic: it guards against
// accident, as a quick check's fallback does, not against intent.
bool file_checksum(const std::string& path, std::uint64_t& checksum);

// The same checksum of `bytes`.
std::uint64_t text_checksum(std::string_view bytes);
