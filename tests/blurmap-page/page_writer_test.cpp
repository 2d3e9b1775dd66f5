// The run's values as the page carries them.
#include "blurmap-page/page_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonString, KeepsTheNameAndTheScriptElementWhole) {
    const struct {
        const char* what;
        std::string text, json;
    } cases[] = {
        {"plain", "Canon85mm_f1.2", "\"Canon85mm_f1.2\""},
        {"UTF-8 kept", "Zei\xc3\x9f_50mm", "\"Zei\xc3\x9f_50mm\""},
        {"four-byte UTF-8 kept", "\xf0\x9f\x93\xb7", "\"\xf0\x9f\x93\xb7\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a script's end", "x</script><b>&", "\"x\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
        {"control characters", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        // Bytes of another encoding, as a Latin-1 lenses.txt holds them.
        {"Latin-1", "Zei\xdf", "\"Zei\\ufffd\""},
        {"overlong form", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"cut short", "ab\xe2\x82", "\"ab\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the label tells which rows failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(json_string(c.text), c.json);
    }
}

}  // namespace
