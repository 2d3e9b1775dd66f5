#include "vignprofile/checksum.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Four lanes of 64-bit multiply-rotate rounds over 32-byte blocks, the
// structure of the fast non-cryptographic hashes: each lane's round is
// independent of the others', so the four run side by side at the speed
// of memory, and the final mix lets every input bit reach every output bit.
constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }

std::uint64_t round(std::uint64_t lane, std::uint64_t word) { return rotl(lane + word * prime2, 31) * prime1; }

std::uint64_t word_at(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

struct State {
    std::uint64_t lane[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    std::uint64_t length = 0;

    void blocks(const unsigned char* p, std::size_t n) {
        for (std::size_t at = 0; at + 32 <= n; at += 32)
            for (int k = 0; k < 4; ++k) lane[k] = round(lane[k], word_at(p + at + 8 * k));
    }

    std::uint64_t finish(const unsigned char* tail, std::size_t n) const {
        std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
        for (int k = 0; k < 4; ++k) h = (h ^ round(0, lane[k])) * prime1 + prime3;
        h += length;
        std::size_t at = 0;
        for (; at + 8 <= n; at += 8) h = rotl(h ^ round(0, word_at(tail + at)), 27) * prime1 + prime3;
        for (; at < n; ++at) h = rotl(h ^ (tail[at] * prime3), 11) * prime1;
        h ^= h >> 33;
        h *= prime2;
        h ^= h >> 29;
        h *= prime3;
        h ^= h >> 32;
        return h;
    }
};

}  // namespace

std::uint64_t text_checksum(std::string_view bytes) {
    State state;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 32 * 32;
    state.length = bytes.size();
    state.blocks(p, whole);
    return state.finish(p + whole, bytes.size() - whole);
}

bool file_checksum(const std::string& path, std::uint64_t& checksum) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // A multiple of the block, so that only the file's last piece is a tail.
    std::vector<unsigned char> buffer(1 << 20);
    State state;
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
        state.length += static_cast<std::uint64_t>(n);
        const std::size_t whole = held / 32 * 32;
        state.blocks(buffer.data(), whole);
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    ::close(fd);
    checksum = state.finish(buffer.data(), held);
    return true;
}
