// What the application sets while the reader runs: the clock, the stream
// selections and the profile, all under the engine's lock.
#include "runtime/wmf/reader_engine.h"

#include <algorithm>

namespace rk::wmf {

HRESULT ReaderEngine::SetUserProvidedClock(BOOL fUserClock) {
    // Switching the application's clock off can make a waiting sample due at once, since
    // ReadyToDeliver compares times only under a user clock, so a step is queued here.
    base::MutexLock lock(m_mutex);
    m_bUserClock = fUserClock != FALSE;
    return ScheduleDelivery();
}

BOOL ReaderEngine::GetUserProvidedClock() {
    base::MutexLock lock(m_mutex);
    return m_bUserClock ? TRUE : FALSE;
}

HRESULT ReaderEngine::DeliverTime(QWORD cnsTime) {
    {
        base::MutexLock lock(m_mutex);
        if (!m_bUserClock || !m_bRunning) return NS_E_INVALID_REQUEST;
        // The clock never runs backwards: after 5 s, a call with 3 s leaves it at 5 s.
        m_cnsClock = std::max(m_cnsClock, cnsTime);
        // Set even when the clock did not move. It makes a step due although the next sample lies
        // later, or when only the end of the last sample is awaited, so the application gets its
        // answer.
        m_bTimePending = true;
        return ScheduleDelivery();
    }
}

void ReaderEngine::SetManualStreamSelection(BOOL f) {
    base::MutexLock lock(m_mutex);
    m_bManualSelection = f != FALSE;
}

BOOL ReaderEngine::GetManualStreamSelection() {
    base::MutexLock lock(m_mutex);
    return m_bManualSelection ? TRUE : FALSE;
}

// Before a file is open its stream numbers are unknown, so every number passes and selections can
// be made in advance; afterwards only the file's own streams do.
bool ReaderEngine::KnownStream(WORD wStreamNum) const { return !m_bOpen || m_streams.count(wStreamNum) != 0; }

HRESULT ReaderEngine::SetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION selection) {
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    m_selection[wStreamNum] = selection;
    return S_OK;
}

HRESULT ReaderEngine::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) {
    if (!pSelection) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    // A stream that was never set has no entry and reads as WMT_ON.
    auto it = m_selection.find(wStreamNum);
    *pSelection = it == m_selection.end() ? WMT_ON : it->second;
    return S_OK;
}

HRESULT ReaderEngine::SetReceiveStreamSamples(WORD wStreamNum, BOOL f) {
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    if (f) {
        m_receiveStreamSamples.insert(wStreamNum);
    } else {
        m_receiveStreamSamples.erase(wStreamNum);
    }
    return S_OK;
}

HRESULT ReaderEngine::GetReceiveStreamSamples(WORD wStreamNum, BOOL* pf) {
    if (!pf) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    *pf = m_receiveStreamSamples.count(wStreamNum) ? TRUE : FALSE;
    return S_OK;
}

CComPtr<IWMProfile> ReaderEngine::Profile() {
    base::MutexLock lock(m_mutex);
    // The copy holds its own reference, so the caller's profile stays valid when SetProfile
    // replaces this one.
    return m_pProfile;
}

void ReaderEngine::SetProfile(CComPtr<IWMProfile> pProfile) {
    base::MutexLock lock(m_mutex);
    m_pProfile = std::move(pProfile);
}

DWORD ReaderEngine::StreamCount() {
    base::MutexLock lock(m_mutex);
    return static_cast<DWORD>(m_streams.size());
}

}  // namespace rk::wmf
