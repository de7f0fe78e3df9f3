// BSTR strings: a 32-bit byte count stored just before the characters, then
// the characters and a terminating null. The pointer handed out points at
// the characters, so a BSTR reads as an ordinary wide string.
#include <cstdlib>
#include <cwchar>
#include <limits>

#include "platform/com.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR bstr) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    constexpr std::size_t kMaxChars = (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1;
    if (cch > kMaxChars) return nullptr;
    std::size_t cbChars = static_cast<std::size_t>(cch) * sizeof(OLECHAR);
    void* block = std::malloc(kPrefix + cbChars + sizeof(OLECHAR));
    if (!block) return nullptr;
    *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(cbChars);
    BSTR bstr = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    if (pch)
        std::wmemcpy(bstr, pch, cch);
    else
        std::wmemset(bstr, L'\0', cch);
    bstr[cch] = L'\0';
    return bstr;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::wcslen(psz)));
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(PrefixOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr ? *PrefixOf(bstr) : 0;
}

UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}
