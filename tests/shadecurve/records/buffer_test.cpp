/*
 * Grows one buffer through single characters, strings and fills while a std::string mirrors each
 * step, then compares the two and clears the buffer.
 */
#include "shadecurve/records/internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TextBuffer, GrowsKeepingItsTextAndTheTerminatingNul) {
    records::TextBuffer b{nullptr, 0, 0};
    std::string expected;
    // Pieces of every size from 0 up, across many reallocations.
    for (std::size_t n = 0; expected.size() < 1000000; ++n) {
        // The letter changes with n, so a misplaced piece shows up: n = 4 appends "eeee", n = 5
        // fills with five 'f'.
        const char c = static_cast<char>('a' + n % 26);
        if (n % 3 == 0) {
            records::append(b, c);
            expected += c;
        } else if (n % 3 == 1) {
            std::string piece(n, c);
            records::append(b, piece.data(), piece.size());
            expected += piece;
        } else {
            records::append_fill(b, c, n);
            expected.append(n, c);
        }
        ASSERT_EQ(b.data[b.length], '\0');
    }
    EXPECT_EQ(std::string(b.data, b.length), expected);
    records::clear(b);
    EXPECT_EQ(b.length, 0u);
    // Clearing empties the text but keeps the storage, which is still read here and freed below.
    EXPECT_EQ(b.data[0], '\0');
    std::free(b.data);
}

}  // namespace
