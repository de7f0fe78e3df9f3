/*
 * Runs FormatMirrorText over a table of texts, checking that each line gets its own prefix, that a
 * missing final newline is added and that empty text stays empty.
 */
#include <gtest/gtest.h>

#include "runtime/win32/debug_output.h"

namespace {

TEST(DebugMirrorTextTest, EveryLinePrefixed) {
    struct Case {
        const char* szText;
        bool bTerminal;
        const char* szMirrored;
    };
    // A closing newline ends its line without starting another, while the empty line inside
    // "a\nb\n\nc\n" still gets a prefix.
    const Case cases[] = {
        {"one\n", false, "reelknit debug: one\n"},
        {"no newline", false, "reelknit debug: no newline\n"},
        {"a\nb\n\nc\n", false, "reelknit debug: a\nreelknit debug: b\nreelknit debug: \nreelknit debug: c\n"},
        {"", false, ""},
        {"one\n", true, "\r\033[Kreelknit debug: one\n"},  // clears a status line first
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::win32::FormatMirrorText(c.szText, c.bTerminal), c.szMirrored) << c.szText;
}

}  // namespace
