// The stream lists of a profile's grouping objects (mutual exclusions,
// bandwidth sharing): the same four operations behind each interface.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/wmf/profile.h"

namespace rk::wmf {

// A null array asks for the count; a short one fails and reports it.
inline HRESULT CopyOutStreams(const std::vector<WORD>& streams, WORD* pwStreamNumArray, WORD* pcStreams) {
    if (!pcStreams) return E_POINTER;
    const auto n = static_cast<WORD>(streams.size());
    if (pwStreamNumArray) {
        if (*pcStreams < n) {
            *pcStreams = n;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        std::copy(streams.begin(), streams.end(), pwStreamNumArray);
    }
    *pcStreams = n;
    return S_OK;
}

inline HRESULT AddStreamTo(std::vector<WORD>& streams, WORD wStreamNum) {
    if (!ValidStreamNumber(wStreamNum)) return E_INVALIDARG;
    if (std::find(streams.begin(), streams.end(), wStreamNum) != streams.end()) return E_INVALIDARG;
    streams.push_back(wStreamNum);
    return S_OK;
}

inline HRESULT RemoveStreamFrom(std::vector<WORD>& streams, WORD wStreamNum) {
    auto it = std::find(streams.begin(), streams.end(), wStreamNum);
    if (it == streams.end()) return NS_E_INVALID_STREAM;
    streams.erase(it);
    return S_OK;
}

// Reads the list of any object with that GetStreams.
template <class T>
HRESULT ReadStreams(T* p, std::vector<WORD>& streams) {
    WORD n = 0;
    HRESULT hr = p->GetStreams(nullptr, &n);
    if (FAILED(hr)) return hr;
    std::vector<WORD> s(n);
    if (n && FAILED(hr = p->GetStreams(s.data(), &n))) return hr;
    s.resize(n);
    streams = std::move(s);
    return S_OK;
}

}  // namespace rk::wmf
