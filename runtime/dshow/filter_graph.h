// The filter graph manager (CLSID_FilterGraph): filters under unique names,
// direct and intelligent connection, source selection for files, running
// and stopping, and the event queue with EC_COMPLETE counting.
//
// Filters hold the graph without a reference; the graph holds each filter
// and, when a filter leaves or the graph goes, stops it, breaks its
// connections and tells it that it left.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow.h"
#include "runtime/base/mutex.h"
#include "runtime/com/object.h"
#include "runtime/dshow/event_queue.h"
#include "runtime/dshow/transform_registry.h"

namespace rk::dshow {

class FilterGraph : public rk::com::Object<FilterGraph, IGraphBuilder, IMediaControl, IMediaEvent, IMediaEventSink,
                                           IMediaFilter, IMediaSeeking> {
public:
    FilterGraph() = default;
    ~FilterGraph() override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* ppin) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;
    HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    HRESULT SetLogFile(DWORD_PTR hFile) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;
    // IMediaControl (Stop and Pause serve IMediaFilter too)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT StopWhenReady() override;
    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT* hEvent) override;
    HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) override;
    HRESULT WaitForCompletion(long msTimeout, long* pEvCode) override;
    HRESULT CancelDefaultHandling(long lEvCode) override;
    HRESULT RestoreDefaultHandling(long lEvCode) override;
    HRESULT FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    // IMediaEventSink
    HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;
    // IMediaFilter
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;
    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;

private:
    struct Entry {
        CComPtr<IBaseFilter> filter;
        std::wstring name;
    };

    bool Contains(IBaseFilter* pFilter) const;
    bool NameTaken(const std::wstring& name) const;
    std::wstring UniqueName(const std::wstring& base) const;
    bool PinInGraph(IPin* pPin) const;
    void DisconnectAll(IBaseFilter* pFilter);
    // Filters ordered so that every filter comes before those feeding it.
    std::vector<CComPtr<IBaseFilter>> DownstreamFirst() const;
    size_t CountSinks() const;
    HRESULT ChangeState(FILTER_STATE target);

    // Intelligent connection (intelligent_connect.cpp).
    HRESULT ConnectThrough(IPin* pOut, IPin* pIn, int depth, std::vector<CLSID>& chain);
    HRESULT TryTransform(const TransformEntry& entry, IPin* pOut, IPin* pIn, int depth, std::vector<CLSID>& chain);

    mutable std::recursive_mutex m_lock;
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    CComPtr<IReferenceClock> m_pClock;
    EventQueue m_events;
    base::Mutex m_completeLock;
    size_t m_pendingComplete GUARDED_BY(m_completeLock) = 0;
};

}  // namespace rk::dshow
