// Runtime-internal narrow/wide text codec behind MultiByteToWideChar and
// WideCharToMultiByte. Narrow text is in the locale's character set (or
// UTF-8). A byte from 0x80 up that does not decode travels through the wide
// text as U+DC00 + byte (U+DC80..U+DCFF, code points that valid text never
// holds) and is restored on the way back, so that every file name survives
// narrow -> wide -> narrow unchanged.
#pragma once

#include <string>
#include <string_view>

namespace rk::win32 {

inline constexpr wchar_t kRawByteFirst = 0xDC80;
inline constexpr wchar_t kRawByteLast = 0xDCFF;

// The character set of the user's locale (LC_CTYPE from the environment),
// read once.
std::string LocaleCharset();

// Replaces the locale's character set, for tests; an empty name reads the
// environment again.
void SetLocaleCharsetForTesting(std::string charset);

// Decodes narrow text; never fails.
std::wstring DecodeNarrow(std::string_view text, const std::string& charset);

// Encodes wide text; characters the set lacks become defaultChar and set
// usedDefault.
std::string EncodeWide(std::wstring_view text, const std::string& charset, char defaultChar, bool& usedDefault);

}  // namespace rk::win32
