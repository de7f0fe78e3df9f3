/*
 * Implements the Stopped, Paused and Running states of a filter, its graph membership and the
 * lookup of its pins. State changes run under one recursive lock and call the derived filter's
 * hooks at fixed points, so that streaming starts after the pins accept samples and ends after
 * they have let go of the last one. Events go the other way, from streaming code to the graph's
 * sink, and use atomic flags instead of the state lock.
 */
#include "runtime/dshow/base/filter.h"

#include <cwchar>
#include <vector>

#include "runtime/dshow/base/enumerators.h"

namespace rk::dshow {

HRESULT FilterCore::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* pSink = m_pSink;
    return pSink ? pSink->Notify(code, param1, param2) : E_NOTIMPL;
}

// Runs from end-of-stream hooks, inside a pin's receive lock. Taking the state lock here could
// deadlock with DoStop, which holds it while waiting for that receive lock. Unconnected inputs do
// not count: with two connected inputs the first to end returns early at the other, and the second
// sends the event. With none connected, nothing is sent.
void FilterCore::CheckComplete() {
    size_t connected = 0;
    for (size_t i = 0, n = GetPinCount(); i < n; ++i) {
        BasePin* pin = GetPin(i);
        if (!pin || pin->Direction() != PINDIR_INPUT || !pin->IsConnected()) continue;
        // The cast relies on each pin with direction PINDIR_INPUT being an InputPin.
        if (!static_cast<InputPin*>(pin)->EndOfStreamSeen()) return;
        ++connected;
    }
    if (connected && !m_completeSent.exchange(true))
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(Self()));
}

void FilterCore::ReportError(HRESULT hr) {
    if (!m_errorSent.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT FilterCore::DoGetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = m_clsid;
    return S_OK;
}

HRESULT FilterCore::DoStop() {
    std::lock_guard lock(m_stateLock);
    if (m_state == State_Stopped) return S_OK;
    // Changed before the wait below: a Receive that gets its lock later sees Stopped and is
    // refused, so only calls already past that check need waiting for.
    m_state = State_Stopped;
    OnStopping();
    // Any Receive that saw the old state finishes before the filter tears
    // down its streaming state.
    for (size_t i = 0, n = GetPinCount(); i < n; ++i) {
        BasePin* pin = GetPin(i);
        if (pin && pin->Direction() == PINDIR_INPUT) static_cast<InputPin*>(pin)->WaitForReceiveDone();
    }
    OnInactive();
    return S_OK;
}

HRESULT FilterCore::DoPause() {
    std::lock_guard lock(m_stateLock);
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Stopped) {
        // Cleared only when leaving Stopped, so pausing and resuming does not allow a second
        // EC_COMPLETE.
        m_completeSent = false;
        m_errorSent = false;
        for (size_t i = 0, n = GetPinCount(); i < n; ++i)
            if (BasePin* pin = GetPin(i)) pin->OnFilterActive();
        // Paused before OnActive, so that a streaming thread started there
        // finds its downstream pins accepting samples.
        m_state = State_Paused;
        HRESULT hr = OnActive();
        if (FAILED(hr)) {
            m_state = State_Stopped;
            // Called although OnActive failed, so an override must cope with a start that got only
            // part of the way.
            OnInactive();
            return hr;
        }
        return S_OK;
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT FilterCore::DoRun(REFERENCE_TIME tStart) {
    std::lock_guard lock(m_stateLock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        // Starting from Stopped passes through Paused. DoPause locks again, which needs the mutex
        // to be recursive.
        HRESULT hr = DoPause();
        if (FAILED(hr)) return hr;
    }
    m_tStart = tStart;
    HRESULT hr = OnRun(tStart);
    // A failing OnRun leaves the filter Paused, not Stopped.
    if (FAILED(hr)) return hr;
    m_state = State_Running;
    return S_OK;
}

// Ignores the timeout and takes no lock, so it returns at once even during a state change.
HRESULT FilterCore::DoGetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    *State = m_state;
    return S_OK;
}

HRESULT FilterCore::DoSetSyncSource(IReferenceClock* pClock) {
    std::lock_guard lock(m_stateLock);
    m_pClock = pClock;
    return S_OK;
}

HRESULT FilterCore::DoGetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    std::lock_guard lock(m_stateLock);
    return m_pClock.CopyTo(pClock);
}

HRESULT FilterCore::DoEnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::lock_guard lock(m_stateLock);
    // Each entry counts as a reference on the filter, because pins forward AddRef to it; the
    // enumerator therefore keeps the filter alive.
    std::vector<CComPtr<IPin>> pins;
    for (size_t i = 0, n = GetPinCount(); i < n; ++i)
        if (BasePin* pin = GetPin(i)) pins.emplace_back(pin);
    *ppEnum = PinEnumerator::Make(std::move(pins)).Detach();
    return S_OK;
}

HRESULT FilterCore::DoFindPin(LPCWSTR Id, IPin** ppPin) {
    if (!Id || !ppPin) return E_POINTER;
    *ppPin = nullptr;
    std::lock_guard lock(m_stateLock);
    for (size_t i = 0, n = GetPinCount(); i < n; ++i) {
        BasePin* pin = GetPin(i);
        // The pin's name doubles as its id, matching what BasePin::QueryId returns. The first
        // match wins.
        if (pin && pin->Name() == Id) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterCore::DoQueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    std::lock_guard lock(m_stateLock);
    std::wcsncpy(pInfo->achName, m_name.c_str(), MAX_FILTER_NAME - 1);
    // wcsncpy writes no terminator when the name fills the limit, so the last element is set by
    // hand.
    pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    pInfo->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT FilterCore::DoJoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    std::lock_guard lock(m_stateLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    m_name = pGraph && pName ? pName : L"";
    if (pGraph) {
        // Held without a reference, as the graph is: it outlives membership.
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink))) && pSink) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    return S_OK;
}

}  // namespace rk::dshow
