/*
 * Converts between UTF-16LE bytes and wide strings that hold one whole code point per wchar_t,
 * putting U+FFFD in place of malformed input instead of failing. Decoding stops at the first zero
 * unit; encoding writes zeros inside the string as they are.
 */
#include "runtime/asf/text.h"

namespace rk::asf {

std::wstring WideFromUtf16(const std::uint8_t* p, std::size_t cb) {
    std::wstring out;
    const std::size_t n = cb / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (u == 0) return out;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t lo = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                // i isn't advanced, so the unit after a lone high surrogate is still decoded by
                // itself.
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    // An odd last byte counts only when no zero unit ended the text.
    if (cb % 2) out.push_back(static_cast<wchar_t>(0xFFFD));
    return out;
}

std::vector<std::uint8_t> Utf16FromWide(const std::wstring& s, bool bTerminate) {
    std::vector<std::uint8_t> out;
    out.reserve((s.size() + 1) * 2);
    auto put = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
    };
    for (wchar_t wc : s) {
        char32_t u = static_cast<char32_t>(wc);
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) u = 0xFFFD;
        if (u >= 0x10000) {
            u -= 0x10000;
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            put(0xD800 + (u >> 10));
            put(0xDC00 + (u & 0x3FF));
        } else {
            put(u);
        }
    }
    if (bTerminate) put(0);
    return out;
}

}  // namespace rk::asf
