/*
 * Checks conversion between narrow and wide text, from the raw Windows calls up to the ATL
 * conversion classes. Most tests first set the locale's character set, which the thread and ANSI
 * code pages then follow, and the fixture resets it afterwards. ToWide and ToNarrow wrap the usual
 * pair of calls, one to measure and one to convert. The tables cover names that must survive a
 * round trip and characters that cannot be encoded.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/atlconv.h"
#include "runtime/win32/text_codec.h"

namespace {

class TextConversionTest : public ::testing::Test {
protected:
    // The character set outlives the test that sets it. TearDown also runs after a failed
    // assertion, so no test hands its setting to the next.
    void TearDown() override { rk::win32::SetLocaleCharsetForTesting(""); }
};

std::wstring ToWide(const std::string& s, UINT cp = CP_THREAD_ACP) {
    // With an explicit length no terminator is counted, so n is exactly the size of the result.
    // The converting call below must return the same n, which ties the measured length to the
    // written one.
    int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    EXPECT_EQ(MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), w.data(), n), n);
    return w;
}

std::string ToNarrow(const std::wstring& w, UINT cp = CP_THREAD_ACP, BOOL* pbUsedDefault = nullptr) {
    int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    // Only this call passes the flag on; the measuring call above leaves it out, so the caller
    // sees what the real conversion reported.
    EXPECT_EQ(WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, pbUsedDefault), n);
    return s;
}

// File names as the shell hands them over, in the locale's character set;
// bytes that do not decode come back as U+DC00 + byte and return unchanged.
TEST_F(TextConversionTest, NamesDecodeAndRoundTrip) {
    struct Case {
        const char* charset;
        std::string narrow;
        std::wstring wide;
    };
    // A byte that does not decode is escaped alone and decoding resumes at the next one. In
    // "\xc3(" the lead byte lacks its continuation, so it becomes U+DCC3 and the bracket stays a
    // bracket. The literal with "\x9f" is split before the "e" because "e" is a hex digit and
    // would be read as part of the escape.
    const Case cases[] = {
        {"UTF-8", "clip.wmv", L"clip.wmv"},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac.wmv", L"Gr\u00fc\u00dfe \u65e5\u672c.wmv"},
        {"UTF-8", "\xf0\x9f\x8e\xac.wmv", L"\U0001F3AC.wmv"},
        {"UTF-8", "a\xff\xfe.wmv", L"a\xdcff\xdcfe.wmv"},            // not UTF-8 at all
        {"UTF-8", "\xc3(", L"\xdcc3("},                             // cut sequence
        {"UTF-8", "\xc0\xaf", L"\xdcc0\xdcaf"},                     // overlong
        {"UTF-8", "\xed\xb2\x80", L"\xdced\xdcb2\xdc80"},           // encoded surrogate
        {"UTF-8", "\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"}, // beyond U+10FFFF
        {"ISO-8859-1", "caf\xe9.wmv", L"caf\u00e9.wmv"},
        {"ISO-8859-15", "\xa4", L"\u20ac"},
        {"ANSI_X3.4-1968", "caf\xe9.wmv", L"caf\xdce9.wmv"},
    };
    for (const Case& c : cases) {
        rk::win32::SetLocaleCharsetForTesting(c.charset);
        std::wstring w = ToWide(c.narrow);
        EXPECT_EQ(w, c.wide) << c.charset << " " << c.narrow;
        EXPECT_EQ(ToNarrow(w), c.narrow) << c.charset << " " << c.narrow;
    }
}

TEST_F(TextConversionTest, UnencodableCharactersBecomeQuestionMarks) {
    struct Case {
        const char* charset;
        std::wstring wide;
        std::string narrow;
        BOOL bUsedDefault;
    };
    // A lone U+D800 is not one of the U+DC00 + byte escapes, so no original byte can be restored
    // and it turns into a question mark even in UTF-8.
    const Case cases[] = {
        {"ANSI_X3.4-1968", L"\u65e5\u672c.wmv", "??.wmv", TRUE},
        {"ISO-8859-1", L"\u20ac5", "?5", TRUE},
        {"ISO-8859-1", L"\u00e9", "\xe9", FALSE},
        {"UTF-8", L"\xd800x", "?x", TRUE},  // a lone high surrogate has no encoding
    };
    for (const Case& c : cases) {
        rk::win32::SetLocaleCharsetForTesting(c.charset);
        // -1 is neither TRUE nor FALSE, so a call that never writes the flag fails the comparison.
        BOOL bUsedDefault = -1;
        EXPECT_EQ(ToNarrow(c.wide, CP_ACP, &bUsedDefault), c.narrow) << c.charset;
        EXPECT_EQ(bUsedDefault, c.bUsedDefault) << c.charset;
    }
}

TEST_F(TextConversionTest, WindowsCallContract) {
    rk::win32::SetLocaleCharsetForTesting("UTF-8");
    wchar_t w[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);  // terminator counted
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, w, 8), 3);
    EXPECT_STREQ(w, L"ab");
    SetLastError(0);
    // "abc" and its terminator need 4 characters and the buffer is said to hold 2. The call must
    // return 0, not a shortened count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, w, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 2252 is not a known code page, so the call has to fail even though the text and the buffer
    // are fine.
    EXPECT_EQ(MultiByteToWideChar(1252 + 1000, 0, "abc", -1, w, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A length of 0 is an error, unlike -1, which means the text ends at its terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, w, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char s[8];
    // The character takes two bytes in UTF-8 and the terminator one, so 3 are needed and the 2
    // offered below are too few.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, s, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The class library's conversions, on short names (inside the object) and on
// long ones (on the heap).
TEST_F(TextConversionTest, ConversionClassesRoundTripShortAndLongNames) {
    rk::win32::SetLocaleCharsetForTesting("UTF-8");
    // The lengths sit on both sides of 64 and of 128, the usual buffer length of these classes;
    // 127 characters and a terminator fill 128 exactly.
    for (std::size_t n : {1u, 63u, 64u, 127u, 128u, 129u, 1000u}) {
        std::string name;
        // The pattern mixes a three-byte character, a byte that is not UTF-8 and plain ASCII.
        // Every three steps add 5 bytes but 3 wide characters, so the narrow side outgrows a fixed
        // buffer at a smaller n than the wide side.
        for (std::size_t i = 0; i < n; ++i) name += (i % 3 == 0) ? "\xe6\x97\xa5" : (i % 3 == 1 ? "\xff" : "x");
        CA2W wide(name.c_str());
        CW2A narrow(wide);
        EXPECT_EQ(std::string(narrow), name) << n;
    }
}

// A failed conversion raises the class library's exception with the last
// error as an HRESULT.
TEST_F(TextConversionTest, FailedConversionRaisesCAtlException) {
    constexpr UINT kUnknownCodePage = 12345;
    try {
        CA2WEX<> wide("clip.wmv", kUnknownCodePage);
        // Reached only when the constructor did not throw, so a conversion that fails silently is
        // reported here.
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(e.m_hr, HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
    try {
        CW2AEX<> narrow(L"clip.wmv", kUnknownCodePage);
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(e.m_hr, HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
}

}  // namespace
