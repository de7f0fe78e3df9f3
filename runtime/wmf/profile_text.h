// The media-format SDK's text convention, shared by profiles and stream
// configurations: a null buffer asks for the length needed (terminator
// included); a short buffer fails and reports that length.
#pragma once

#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "platform/types.h"

namespace rk::wmf {

template <class Length>
HRESULT CopyOutText(const std::wstring& text, WCHAR* pwsz, Length* pcch) {
    if (!pcch) return E_POINTER;
    std::size_t need = text.size() + 1;
    if (need > std::numeric_limits<Length>::max()) return E_UNEXPECTED;
    if (!pwsz) {
        *pcch = static_cast<Length>(need);
        return S_OK;
    }
    if (*pcch < need) {
        *pcch = static_cast<Length>(need);
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::wmemcpy(pwsz, text.c_str(), need);
    *pcch = static_cast<Length>(need);
    return S_OK;
}

// Reads a text through a getter of that convention.
template <class T, class Length>
HRESULT ReadText(T* p, HRESULT (T::*getter)(WCHAR*, Length*), std::wstring& text) {
    Length cch = 0;
    HRESULT hr = (p->*getter)(nullptr, &cch);
    if (FAILED(hr)) return hr;
    std::vector<WCHAR> buffer(static_cast<std::size_t>(cch) + 1, L'\0');
    hr = (p->*getter)(buffer.data(), &cch);
    if (FAILED(hr)) return hr;
    buffer.back() = L'\0';
    text = buffer.data();
    return S_OK;
}

}  // namespace rk::wmf
