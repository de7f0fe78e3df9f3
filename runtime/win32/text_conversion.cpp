// MultiByteToWideChar and WideCharToMultiByte with the Windows contract:
// a count of -1 takes the text up to and including its terminator, an
// output size of 0 asks for the size needed, failures set the last error.
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/win32.h"
#include "runtime/win32/text_codec.h"

namespace {

// Both constants resolve to the locale's character set in CharsetFor, the same as CP_ACP.
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;

// Returns false for a code page outside the five listed and leaves charset as it was; both
// conversions turn that into ERROR_INVALID_PARAMETER.
bool CharsetFor(UINT codePage, std::string& charset) {
    switch (codePage) {
        case CP_ACP:
        case CP_OEMCP:
        case CP_MACCP:
        case CP_THREAD_ACP:
            charset = rk::win32::LocaleCharset();
            return true;
        case CP_UTF8:
            charset = "UTF-8";
            return true;
        default:
            return false;
    }
}

// Lets a failing path set the thread's last error and return the failure count 0 in one statement.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

// The text is decoded in full before the output size is looked at, so a size query and the real
// call agree on the count.
int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
    std::string charset;
    // A null output buffer is accepted only with size 0, the size query. CharsetFor stands last,
    // so it runs only once the pointers and counts have passed.
    if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr) ||
        !CharsetFor(CodePage, charset))
        return Fail(ERROR_INVALID_PARAMETER);
    // Any negative count means terminated text, and the + 1 takes the terminator along: "abc" with
    // -1 gives 4 bytes. A positive count is taken as it stands, so the output is terminated only
    // if the given range was.
    std::size_t len = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    try {
        std::wstring wide = rk::win32::DecodeNarrow(std::string_view(lpMultiByteStr, len), charset);
        if (cchWideChar == 0) return static_cast<int>(wide.size());
        // Tested before the copy, so a short buffer stays untouched: 4 characters with room for 3
        // return 0.
        if (wide.size() > static_cast<std::size_t>(cchWideChar)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::wmemcpy(lpWideCharStr, wide.data(), wide.size());
        return static_cast<int>(wide.size());
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    std::string charset;
    if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) ||
        !CharsetFor(CodePage, charset))
        return Fail(ERROR_INVALID_PARAMETER);
    // The same rule as in MultiByteToWideChar, counted in wide characters instead of bytes.
    std::size_t len = cchWideChar < 0 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
    try {
        bool usedDefault = false;
        // Only the first character of lpDefaultChar is used; without one, '?' replaces what the
        // set lacks.
        std::string narrow = rk::win32::EncodeWide(std::wstring_view(lpWideCharStr, len), charset,
                                                   lpDefaultChar ? *lpDefaultChar : '?', usedDefault);
        // Written before the size checks, so a size query or a call with a short buffer also
        // reports whether characters were replaced.
        if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
        if (cbMultiByte == 0) return static_cast<int>(narrow.size());
        if (narrow.size() > static_cast<std::size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(lpMultiByteStr, narrow.data(), narrow.size());
        return static_cast<int>(narrow.size());
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
