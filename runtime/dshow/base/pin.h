// Pin bases. A pin is part of its filter: AddRef/Release go to the filter, so
// a pin reference keeps the filter alive and a pin must live as long as its
// filter (a filter that changes its pin set keeps retired pins until it is
// destroyed). Connected pins hold references to each other; the graph breaks
// those when a filter leaves it.
//
// OutputPin::Connect negotiates: the caller's type when fully given, else
// the pin's own MediaTypes() and then the peer's, each filtered by the
// caller's partial type, tried in order with CheckMediaType here and
// ReceiveConnection at the peer. InputPin::ReceiveConnection checks with
// CheckMediaType. CompleteConnect runs once the type is stored.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "runtime/base/mutex.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::dshow {

class FilterCore;

class BasePin : public IPin {
public:
    BasePin(FilterCore& filter, std::wstring name, PIN_DIRECTION dir);
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;
    virtual ~BasePin();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT QueryId(LPWSTR* Id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    bool IsConnected() const { return m_pPeer != nullptr; }
    // The peer without a new reference; null when unconnected.
    IPin* Peer() const { return m_pPeer; }
    // The connection's media type (zeroed when unconnected).
    const AM_MEDIA_TYPE& CurrentType() const { return m_mt.Get(); }
    const std::wstring& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_dir; }
    FilterCore& Filter() const { return m_filter; }

    // S_OK when the pin can carry mt; a failure code otherwise.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
    // Types this pin proposes, preferred first.
    virtual std::vector<AmMediaType> MediaTypes() { return {}; }
    // Called when the filter goes from stopped to paused (before its own hook).
    virtual void OnFilterActive() {}

protected:
    // The connection is stored; a failure undoes it.
    virtual HRESULT CompleteConnect(IPin* pPeer);
    // The connection is about to be dropped.
    virtual void BreakConnect() {}
    // Extra interfaces of a pin kind (no reference taken), or null.
    virtual void* QueryPinInterface(REFIID) { return nullptr; }

    void SetConnection(IPin* pPeer, const AM_MEDIA_TYPE& mt);
    void ClearConnection();

    FilterCore& m_filter;

private:
    std::wstring m_name;
    PIN_DIRECTION m_dir;
    CComPtr<IPin> m_pPeer;
    AmMediaType m_mt;
};

class OutputPin : public BasePin {
public:
    OutputPin(FilterCore& filter, std::wstring name) : BasePin(filter, std::move(name), PINDIR_OUTPUT) {}

    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Streaming side: hand a sample, end of stream or flush to the peer.
    // Deliver returns the peer's answer (S_FALSE: it wants no more).
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

private:
    HRESULT TryConnect(IPin* pReceivePin, const AM_MEDIA_TYPE& mt);

    CComPtr<IMemInputPin> m_pMemInput;
};

// An output pin that offers a fixed list of types and accepts only those
// (compared with their format blocks); for source filters.
class FixedTypeOutputPin : public OutputPin {
public:
    FixedTypeOutputPin(FilterCore& filter, std::wstring name, std::vector<AmMediaType> types)
        : OutputPin(filter, std::move(name)), m_types(std::move(types)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    std::vector<AmMediaType> MediaTypes() override { return m_types; }

private:
    std::vector<AmMediaType> m_types;
};

// Input pin with IMemInputPin. Receive and EndOfStream run under the pin's
// receive lock, which Stop takes after the state change, so no sample is
// being processed while a filter's OnInactive runs. Samples are refused
// while the filter is stopped (VFW_E_WRONG_STATE), while flushing (S_FALSE)
// and after end of stream (VFW_E_SAMPLE_REJECTED_EOS).
class InputPin : public BasePin, public IMemInputPin {
public:
    InputPin(FilterCore& filter, std::wstring name) : BasePin(filter, std::move(name), PINDIR_INPUT) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return BasePin::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    void OnFilterActive() override;
    bool EndOfStreamSeen() const { return m_eos; }
    // Waits until no Receive/EndOfStream is running on this pin.
    void WaitForReceiveDone() { base::MutexLock lock(m_receiveLock); }

protected:
    // The filter's work on a sample / at end of stream, under the receive lock.
    virtual HRESULT OnReceive(IMediaSample* pSample) = 0;
    virtual HRESULT OnEndOfStream() { return S_OK; }
    virtual void OnBeginFlush() {}
    virtual void OnEndFlush() {}
    void* QueryPinInterface(REFIID riid) override;

private:
    // Serialises Receive, EndOfStream and EndFlush, so that the filter's
    // hooks never run twice at once; the flags are atomics read without it.
    base::Mutex m_receiveLock;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_eos{false};
};

}  // namespace rk::dshow
