// Filter base: IBaseFilter with the Stop/Pause/Run states, graph membership
// (the graph and its IMediaEventSink are held without references: the graph
// outlives its filters and tells them when they leave), pin enumeration,
// QueryFilterInfo and GetClassID.
//
// Usage:
//   class MyRenderer : public rk::dshow::BaseFilter<MyRenderer /*, IExtra...*/> {
//   public:
//       MyRenderer() : BaseFilter<MyRenderer>(CLSID_Mine) {}
//       size_t GetPinCount() override { return 1; }
//       rk::dshow::BasePin* GetPin(size_t) override { return &m_in; }
//   private:
//       MyInputPin m_in{*this, L"In"};   // an InputPin subclass
//   };
//   auto p = MyRenderer::Make();        // CComPtr<MyRenderer>
// Hooks (called with the state lock held): OnActive when leaving Stopped
// (start streaming threads), OnInactive on entering Stopped after every
// input pin finished its current Receive (join threads), OnRun.
// A sink calls CheckComplete() from its end-of-stream hook: once every
// connected input pin has seen end of stream, EC_COMPLETE goes to the graph
// (once per run).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dshow.h"
#include "runtime/com/object.h"
#include "runtime/dshow/base/pin.h"

namespace rk::dshow {

class FilterCore {
public:
    explicit FilterCore(const CLSID& clsid) : m_clsid(clsid) {}
    FilterCore(const FilterCore&) = delete;
    FilterCore& operator=(const FilterCore&) = delete;
    virtual ~FilterCore() = default;

    // The filter's pins in enumeration order.
    virtual size_t GetPinCount() = 0;
    virtual BasePin* GetPin(size_t n) = 0;

    // Identity and reference count of the COM object (given by FilterObject).
    virtual IBaseFilter* Self() = 0;
    virtual ULONG AddRefFilter() = 0;
    virtual ULONG ReleaseFilter() = 0;

    FILTER_STATE State() const { return m_state; }
    bool IsStopped() const { return m_state == State_Stopped; }
    // Guards state changes and connections.
    std::recursive_mutex& StateLock() { return m_stateLock; }
    // The graph given by JoinFilterGraph (no reference).
    IFilterGraph* Graph() const { return m_pGraph; }

    // Passes an event to the graph; E_NOTIMPL when not in a graph.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    // EC_COMPLETE once every connected input pin has seen end of stream.
    void CheckComplete();
    // EC_ERRORABORT with hr, at most once per run.
    void ReportError(HRESULT hr);

    // IBaseFilter behaviour, forwarded by FilterObject.
    HRESULT DoGetClassID(CLSID* pClassID);
    HRESULT DoStop();
    HRESULT DoPause();
    HRESULT DoRun(REFERENCE_TIME tStart);
    HRESULT DoGetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State);
    HRESULT DoSetSyncSource(IReferenceClock* pClock);
    HRESULT DoGetSyncSource(IReferenceClock** pClock);
    HRESULT DoEnumPins(IEnumPins** ppEnum);
    HRESULT DoFindPin(LPCWSTR Id, IPin** ppPin);
    HRESULT DoQueryFilterInfo(FILTER_INFO* pInfo);
    HRESULT DoJoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName);

protected:
    virtual HRESULT OnActive() { return S_OK; }
    virtual void OnInactive() {}
    virtual HRESULT OnRun(REFERENCE_TIME) { return S_OK; }
    // Called on entering Stopped before the receive locks are taken: wake any
    // Receive that waits for something, so that it can return.
    virtual void OnStopping() {}

    REFERENCE_TIME m_tStart = 0;

private:
    const CLSID m_clsid;
    std::recursive_mutex m_stateLock;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;
    std::wstring m_name;
    CComPtr<IReferenceClock> m_pClock;
    std::atomic<bool> m_completeSent{false};
    std::atomic<bool> m_errorSent{false};
};

// Joins the COM object template with a core (FilterCore or a class derived
// from it, such as TransformCore).
template <class Derived, class Core, class... Extra>
class FilterObject : public rk::com::Object<Derived, IBaseFilter, Extra...>, public Core {
public:
    HRESULT GetClassID(CLSID* pClassID) override { return this->DoGetClassID(pClassID); }
    HRESULT Stop() override { return this->DoStop(); }
    HRESULT Pause() override { return this->DoPause(); }
    HRESULT Run(REFERENCE_TIME tStart) override { return this->DoRun(tStart); }
    HRESULT GetState(DWORD ms, FILTER_STATE* State) override { return this->DoGetState(ms, State); }
    HRESULT SetSyncSource(IReferenceClock* pClock) override { return this->DoSetSyncSource(pClock); }
    HRESULT GetSyncSource(IReferenceClock** pClock) override { return this->DoGetSyncSource(pClock); }
    HRESULT EnumPins(IEnumPins** ppEnum) override { return this->DoEnumPins(ppEnum); }
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override { return this->DoFindPin(Id, ppPin); }
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override { return this->DoQueryFilterInfo(pInfo); }
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
        return this->DoJoinFilterGraph(pGraph, pName);
    }
    HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override {
        if (pVendorInfo) *pVendorInfo = nullptr;
        return E_NOTIMPL;
    }

    IBaseFilter* Self() override { return this; }
    ULONG AddRefFilter() override { return this->AddRef(); }
    ULONG ReleaseFilter() override { return this->Release(); }

protected:
    template <class... Args>
    explicit FilterObject(Args&&... args) : Core(std::forward<Args>(args)...) {}
};

template <class Derived, class... Extra>
using BaseFilter = FilterObject<Derived, FilterCore, Extra...>;

}  // namespace rk::dshow
