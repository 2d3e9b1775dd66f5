// The growing text buffer behind the record being written and the text of
// the value being read: the one place where the layer allocates, so that a
// line or a value has no length limit.

#include "shadecurve/records/internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace records {

void reserve(TextBuffer& b, std::size_t extra) {
    const std::size_t need = b.length + extra + 1;
    if (need <= b.capacity) return;
    if (need < b.length) {
        const char* text = std::strerror(ENOMEM);
        fail_current(text, std::strlen(text));
    }
    // Doubling keeps a value of n characters at O(n) copying in all.
    std::size_t capacity = b.capacity < 256 ? 256 : b.capacity;
    while (capacity < need) capacity = capacity > SIZE_MAX / 2 ? need : capacity * 2;
    void* grown = std::realloc(b.data, capacity);
    if (grown == nullptr) {
        const char* text = std::strerror(ENOMEM);
        fail_current(text, std::strlen(text));
    }
    b.data = static_cast<char*>(grown);
    b.capacity = capacity;
}

void append(TextBuffer& b, const char* s, std::size_t n) {
    reserve(b, n);
    if (n > 0) std::memcpy(b.data + b.length, s, n);
    b.length += n;
    b.data[b.length] = '\0';
}

void append_fill(TextBuffer& b, char c, std::size_t n) {
    reserve(b, n);
    std::memset(b.data + b.length, c, n);
    b.length += n;
    b.data[b.length] = '\0';
}

}  // namespace records
