// UTF-16LE text as stored in ASF objects, to and from wide strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rk::asf {

// Decodes cb bytes of UTF-16LE; stops at the first NUL; an odd last byte and
// unpaired surrogates become U+FFFD.
std::wstring WideFromUtf16(const std::uint8_t* p, std::size_t cb);

// Encodes as UTF-16LE, with a terminating NUL when bTerminate.
std::vector<std::uint8_t> Utf16FromWide(const std::wstring& s, bool bTerminate = true);

}  // namespace rk::asf
