// The graph's event side (the queue that filters post to and the
// application reads, with EC_COMPLETE counting) and its IMediaSeeking.
#include <algorithm>

#include "runtime/dshow/filter_graph.h"

namespace rk::dshow {

// ---- Events ----

HRESULT FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (!hEvent) return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_events.Handle());
    return S_OK;
}

HRESULT FilterGraph::GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    return m_events.Get(*lEventCode, *lParam1, *lParam2, msTimeout);
}

HRESULT FilterGraph::WaitForCompletion(long msTimeout, long* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    for (;;) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        HRESULT hr = m_events.Get(code, p1, p2, msTimeout);
        if (FAILED(hr)) return hr;
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            *pEvCode = code;
            return S_OK;
        }
    }
}

HRESULT FilterGraph::CancelDefaultHandling(long) { return S_OK; }
HRESULT FilterGraph::RestoreDefaultHandling(long) { return S_OK; }
HRESULT FilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    if (EventCode == EC_COMPLETE) {
        // One EC_COMPLETE for the application, once every sink counted at
        // the start has finished.
        base::MutexLock lock(m_completeLock);
        if (m_pendingComplete == 0) return S_OK;
        if (--m_pendingComplete != 0) return S_OK;
        EventParam1 = S_OK;
        EventParam2 = 0;
    }
    m_events.Post(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// ---- IMediaSeeking: positions are not changeable; the duration is the
// longest that a filter reports. ----

HRESULT FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = 0;
    return S_OK;
}

HRESULT FilterGraph::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::lock_guard lock(m_lock);
    LONGLONG longest = -1;
    for (Entry& e : m_filters) {
        CComQIPtr<IMediaSeeking> seeking(e.filter.p);
        LONGLONG d = 0;
        if (seeking && SUCCEEDED(seeking->GetDuration(&d))) longest = std::max(longest, d);
    }
    if (longest < 0) return E_NOTIMPL;
    *pDuration = longest;
    return S_OK;
}

// The graph runs without a clock, so its position is how far its slowest
// filter that can tell one (a sink such as a file writer) has got; 0 when
// none can.
HRESULT FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    std::lock_guard lock(m_lock);
    LONGLONG least = -1;
    for (Entry& e : m_filters) {
        CComQIPtr<IMediaSeeking> seeking(e.filter.p);
        DWORD caps = 0;
        LONGLONG t = 0;
        if (!seeking || FAILED(seeking->GetCapabilities(&caps)) || !(caps & AM_SEEKING_CanGetCurrentPos)) continue;
        if (SUCCEEDED(seeking->GetCurrentPosition(&t))) least = least < 0 ? t : std::min(least, t);
    }
    *pCurrent = std::max<LONGLONG>(least, 0);
    return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

HRESULT FilterGraph::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }

}  // namespace rk::dshow
