/*
 * Walks text one UTF-8 sequence at a time. utf8_length judges the sequence at the front and the
 * two walkers step by its result, with 0 standing for an invalid start: is_printable_utf8 stops
 * there, while escaped_for_terminal writes the byte as an escape and goes on.
 */
#include "common/text.h"

#include <cstdio>

std::size_t utf8_length(std::string_view s) {
    if (s.empty()) return 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The bounds test comes first, so a sequence cut short gives false instead of a read past the
    // end of the view.
    auto follows = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the final 0,
    // as a stray continuation byte does.
    if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2)) return 0;
        if (c == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3)) return 0;
        if (c == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

namespace {

// C1 controls are U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F.
bool is_control(std::string_view s, std::size_t length) {
    // Reads the first byte unchecked: callers must rule out a length of 0 first, as both do.
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (length == 1) return c < 0x20 || c == 0x7F;
    return length == 2 && c == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0;
}

}  // namespace

bool is_printable_utf8(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t length = utf8_length(text.substr(p));
        if (length == 0 || is_control(text.substr(p), length)) return false;
        p += length;
    }
    return true;
}

std::string escaped_for_terminal(std::string_view text) {
    std::string out;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t length = utf8_length(text.substr(p));
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (length != 0 && !is_control(text.substr(p), length) && c != '\\') {
            out.append(text.substr(p, length));
            p += length;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (length == 2) {
            // A C1 control: both of its bytes, so that nothing of it is lost.
            char hex[9];
            // Eight characters and the null fill the array exactly: U+009B, bytes C2 9B, becomes
            // \xc2\x9b.
            std::snprintf(hex, sizeof hex, "\\x%02x\\x%02x", c, static_cast<unsigned char>(text[p + 1]));
            out += hex;
            p += 2;
            continue;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
        // One byte is consumed even when it began a broken sequence, so valid text right after it
        // survives: E2 82 41 gives \xe2\x82A.
        ++p;
    }
    return out;
}
