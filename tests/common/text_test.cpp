/*
 * Checks UTF-8 handling at two levels: the byte length of the first sequence, with 0 for empty or
 * malformed text, and the judging and escaping of whole strings for a terminal.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, Utf8LengthOfTheFirstSequence) {
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"\xc3\xa9t\xc3\xa9", 2},  // é
        {"\xe2\x82\xac", 3},        // €
        {"\xf0\x9f\x93\xb7", 4},    // a camera
        {"\xc0\xaf", 0},            // overlong "/"
        {"\xe0\x80\xaf", 0},        // overlong in three bytes
        {"\xed\xa0\x80", 0},        // a surrogate
        {"\xf4\x90\x80\x80", 0},    // past U+10FFFF
        {"\xe2\x82", 0},            // cut short
        {"\x80", 0},                // a continuation byte alone
        {"\xff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Just the first sequence counts: the second row holds five bytes and yields 2.
        EXPECT_EQ(utf8_length(c.text), c.length);
    }
}

TEST(Text, PrintableAndEscaped) {
    const struct {
        // A std::string with a given length can carry the zero byte of the last row; a plain
        // literal would end at "nul".
        std::string text;
        bool printable;
        std::string escaped;
    } cases[] = {
        {"Samyang 35mm f/1.4", true, "Samyang 35mm f/1.4"},
        {"Objectif \xc3\xa0 d\xc3\xa9""centrement", true, "Objectif \xc3\xa0 d\xc3\xa9""centrement"},
        {"", true, ""},
        {"a\\b", true, "a\\\\b"},
        {"red\x1b[31m", false, "red\\x1b[31m"},
        {"two\nlines\ttab\r", false, "two\\nlines\\ttab\\r"},
        {"del\x7f", false, "del\\x7f"},
        {"c1 \xc2\x9b", false, "c1 \\xc2\\x9b"},  // CSI as a C1 control
        {"nbsp\xc2\xa0", true, "nbsp\xc2\xa0"},
        {"latin1 \xe9t\xe9", false, "latin1 \\xe9t\\xe9"},
        {std::string("nul\0x", 5), false, "nul\\x00x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_printable_utf8(c.text), c.printable);
        // Printable text is not necessarily unchanged: a backslash is doubled, so that a literal
        // \x1b in the text stays distinct from an escaped control byte.
        EXPECT_EQ(escaped_for_terminal(c.text), c.escaped);
    }
}

}  // namespace
