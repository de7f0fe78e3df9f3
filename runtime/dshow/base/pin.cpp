/*
 * Implements the shared behaviour of pins: connecting, reporting the connection, and passing
 * samples and stream events from an output pin to its peer. An output pin picks a media type and
 * offers it to the input pin, and each side stores the peer and type before its completion hook
 * runs. Connection changes happen under the filter's state lock and only while the filter is
 * stopped. Streaming calls on the input side use a separate receive lock and check the stopped,
 * flushing and end-of-stream states before reaching the derived pin's hooks.
 */
#include "runtime/dshow/base/pin.h"

#include <cwchar>

#include "runtime/dshow/base/enumerators.h"
#include "runtime/dshow/base/filter.h"

namespace rk::dshow {

// ---- BasePin ----

BasePin::BasePin(FilterCore& filter, std::wstring name, PIN_DIRECTION dir)
    : m_filter(filter), m_name(std::move(name)), m_dir(dir) {}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the IPin base, so a pin has one COM identity even when a derived
    // class brings in a second interface.
    if (riid == IID_IUnknown || riid == IID_IPin)
        *ppv = static_cast<IPin*>(this);
    else if (void* p = QueryPinInterface(riid))
        *ppv = p;
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG BasePin::AddRef() { return m_filter.AddRefFilter(); }
ULONG BasePin::Release() { return m_filter.ReleaseFilter(); }

HRESULT BasePin::Disconnect() {
    std::lock_guard lock(m_filter.StateLock());
    if (!m_filter.IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_pPeer) return S_FALSE;
    // The hook runs before the connection is cleared, so an override can still use Peer() and
    // CurrentType().
    BreakConnect();
    ClearConnection();
    return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    std::lock_guard lock(m_filter.StateLock());
    *pPin = nullptr;
    if (!m_pPeer) return VFW_E_NOT_CONNECTED;
    return m_pPeer.CopyTo(pPin);
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    std::lock_guard lock(m_filter.StateLock());
    if (!m_pPeer) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(*pmt, m_mt.Get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_filter.Self();
    pInfo->pFilter->AddRef();
    pInfo->dir = m_dir;
    // wcsncpy writes no terminator when the name fills the count, so the last element is set by
    // hand; longer names are cut.
    std::wcsncpy(pInfo->achName, m_name.c_str(), MAX_PIN_NAME - 1);
    pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    // Room for the terminator too: a pin named "In" needs three wide characters.
    size_t cb = (m_name.size() + 1) * sizeof(wchar_t);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*Id) return E_OUTOFMEMORY;
    std::wmemcpy(*Id, m_name.c_str(), m_name.size() + 1);
    return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    // Any failure code from the check becomes S_FALSE, so a refused type is an answer and not an
    // error.
    return SUCCEEDED(CheckMediaType(*pmt)) ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = MediaTypeEnumerator::Make(MediaTypes()).Detach();
    return S_OK;
}

HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT BasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }

void BasePin::SetConnection(IPin* pPeer, const AM_MEDIA_TYPE& mt) {
    m_pPeer = pPeer;
    m_mt = AmMediaType(mt);
}

void BasePin::ClearConnection() {
    m_pPeer.Release();
    m_mt.Reset();
}

// ---- OutputPin ----

HRESULT OutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    std::lock_guard lock(m_filter.StateLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!m_filter.IsStopped()) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir{};
    if (FAILED(pReceivePin->QueryDirection(&dir)) || dir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;

    // A full type gets a single attempt and its own error code goes to the caller; the searches
    // below hide individual failures behind VFW_E_NO_ACCEPTABLE_TYPES.
    if (pmt && IsFullySpecified(*pmt)) return TryConnect(pReceivePin, *pmt);

    // Zeroed GUID fields act as wildcards, so without a caller's type every candidate passes the
    // partial match.
    AM_MEDIA_TYPE any{};
    const AM_MEDIA_TYPE& partial = pmt ? *pmt : any;
    for (const AmMediaType& mt : MediaTypes()) {
        if (MediaTypeMatchesPartial(mt, partial) && SUCCEEDED(TryConnect(pReceivePin, mt))) return S_OK;
    }
    CComPtr<IEnumMediaTypes> pEnum;
    if (SUCCEEDED(pReceivePin->EnumMediaTypes(&pEnum)) && pEnum) {
        AM_MEDIA_TYPE* p = nullptr;
        ULONG fetched = 0;
        while (pEnum->Next(1, &p, &fetched) == S_OK && fetched == 1) {
            // The deep copy lets the enumerator's record be freed at once, so neither the early
            // return nor the next round leaks it.
            AmMediaType mt(*p);
            DeleteMediaType(p);
            if (MediaTypeMatchesPartial(mt, partial) && SUCCEEDED(TryConnect(pReceivePin, mt))) return S_OK;
        }
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT OutputPin::TryConnect(IPin* pReceivePin, const AM_MEDIA_TYPE& mt) {
    if (FAILED(CheckMediaType(mt))) return VFW_E_TYPE_NOT_ACCEPTED;
    // On success the peer has already stored its half of the connection, so each later failure
    // here must also disconnect the peer.
    HRESULT hr = pReceivePin->ReceiveConnection(this, &mt);
    if (FAILED(hr)) return hr;
    CComPtr<IMemInputPin> pMemInput;
    if (FAILED(pReceivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pMemInput))) || !pMemInput) {
        pReceivePin->Disconnect();
        return VFW_E_NO_TRANSPORT;
    }
    SetConnection(pReceivePin, mt);
    m_pMemInput = pMemInput;
    hr = CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        // Undone in reverse: the hook still sees the peer, then this side is cleared, and the peer
        // is told last.
        BreakConnect();
        ClearConnection();
        m_pMemInput.Release();
        pReceivePin->Disconnect();
    }
    return hr;
}

HRESULT OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT OutputPin::Disconnect() {
    std::lock_guard lock(m_filter.StateLock());
    HRESULT hr = BasePin::Disconnect();
    // The transport pointer goes only when the base really disconnected; a refusal because the
    // filter is not stopped leaves it usable.
    if (hr == S_OK) m_pMemInput.Release();
    return hr;
}

HRESULT OutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT OutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT OutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT OutputPin::Deliver(IMediaSample* pSample) {
    // No state lock is taken here, because Stop holds that lock while it joins the streaming
    // thread. The connection stays put meanwhile, since Disconnect is refused until the filter is
    // stopped.
    if (!m_pMemInput) return VFW_E_NOT_CONNECTED;
    return m_pMemInput->Receive(pSample);
}

HRESULT OutputPin::DeliverEndOfStream() {
    IPin* pPeer = Peer();
    return pPeer ? pPeer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverBeginFlush() {
    IPin* pPeer = Peer();
    return pPeer ? pPeer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverEndFlush() {
    IPin* pPeer = Peer();
    return pPeer ? pPeer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT FixedTypeOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    for (const AmMediaType& t : m_types)
        if (MediaTypesEqual(t, mt)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- InputPin ----

HRESULT InputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT InputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    std::lock_guard lock(m_filter.StateLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!m_filter.IsStopped()) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir{};
    if (FAILED(pConnector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (FAILED(CheckMediaType(*pmt))) return VFW_E_TYPE_NOT_ACCEPTED;
    SetConnection(pConnector, *pmt);
    HRESULT hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        ClearConnection();
    }
    return hr;
}

HRESULT InputPin::Receive(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    base::MutexLock lock(m_receiveLock);
    // Tested under the receive lock: Stop changes the state before taking this lock, so a call
    // that gets in afterwards sees Stopped and never reaches the hook.
    if (m_filter.IsStopped()) return VFW_E_WRONG_STATE;
    if (m_flushing) return S_FALSE;
    if (m_eos) return VFW_E_SAMPLE_REJECTED_EOS;
    return OnReceive(pSample);
}

HRESULT InputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    // Stops at the first result other than S_OK and returns it. If the second of three samples
    // gives S_FALSE, the count is 1 and the third is not tried.
    for (long i = 0; i < nSamples && hr == S_OK; ++i) {
        hr = Receive(pSamples[i]);
        if (hr == S_OK) ++*nSamplesProcessed;
    }
    return hr;
}

HRESULT InputPin::EndOfStream() {
    base::MutexLock lock(m_receiveLock);
    if (m_flushing) return S_OK;
    if (m_filter.IsStopped()) return VFW_E_WRONG_STATE;
    // The flag is set before the hook runs, so a completion check made from the hook already
    // counts this pin. A repeated end of stream returns S_OK without running the hook again.
    if (m_eos.exchange(true)) return S_OK;
    return OnEndOfStream();
}

HRESULT InputPin::BeginFlush() {
    // Set without the receive lock, so a flush need not wait for a Receive in progress; the hook
    // can wake one that is blocked.
    m_flushing = true;
    OnBeginFlush();
    return S_OK;
}

HRESULT InputPin::EndFlush() {
    // Waits for a running Receive to finish before samples are let in again. Clearing the
    // end-of-stream flag allows new data after a flush, as when seeking back from the end.
    base::MutexLock lock(m_receiveLock);
    m_flushing = false;
    m_eos = false;
    OnEndFlush();
    return S_OK;
}

void InputPin::OnFilterActive() {
    // Flags left from the previous run would make Receive refuse the first samples of the new one.
    m_eos = false;
    m_flushing = false;
}

void* InputPin::QueryPinInterface(REFIID riid) {
    // The cast selects the IMemInputPin base, whose address differs from the IPin one; a void
    // pointer could not be adjusted later.
    if (riid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
    return nullptr;
}

}  // namespace rk::dshow
