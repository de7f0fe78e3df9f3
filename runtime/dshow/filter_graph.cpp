/*
 * Keeps the filters, their names and the run state behind one recursive lock, so a filter may call
 * back into the graph on the thread that is calling it. AddFilter and RemoveFilter change the
 * list, ConnectDirect joins pins of listed filters while the graph is stopped, and the run, pause
 * and stop calls end in ChangeState, which works out the filter order afresh from the current
 * connections. The lookup and ordering helpers take no lock themselves and rely on the caller's.
 */
#include "runtime/dshow/filter_graph.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>
#include <set>

#include "runtime/com/class_registry.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/pin_list.h"

namespace rk::dshow {
namespace {

// Walks a copy of the filter list taken by EnumFilters, so later additions and removals neither
// show up nor disturb the position. The copy holds references, which keeps a removed filter alive
// until the enumerator goes.
class FilterEnumerator : public rk::com::Object<FilterEnumerator, IEnumFilters> {
public:
    explicit FilterEnumerator(std::vector<CComPtr<IBaseFilter>> filters, size_t pos = 0)
        : m_filters(std::move(filters)), m_pos(pos) {}

    HRESULT Next(ULONG c, IBaseFilter** pp, ULONG* pcFetched) override {
        if (!pp) return E_POINTER;
        // Without pcFetched a caller asking for several could not tell how many slots were filled.
        if (c > 1 && !pcFetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < c && m_pos < m_filters.size()) m_filters[m_pos++].CopyTo(&pp[n++]);
        if (pcFetched) *pcFetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG c) override {
        m_pos = std::min(m_filters.size(), m_pos + c);
        return m_pos < m_filters.size() || c == 0 ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** pp) override {
        if (!pp) return E_POINTER;
        *pp = Make(m_filters, m_pos).Detach();
        return S_OK;
    }

private:
    std::vector<CComPtr<IBaseFilter>> m_filters;
    size_t m_pos;
};

PIN_DIRECTION DirectionOf(IPin* pPin) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

CComPtr<IBaseFilter> FilterOf(IPin* pPin) {
    PIN_INFO info{};
    CComPtr<IBaseFilter> filter;
    // QueryPinInfo returns the filter with a reference already added; Attach takes that one over,
    // where a plain assignment would add a second and leak the first.
    if (SUCCEEDED(pPin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
    return filter;
}

// COM promises a stable pointer only for IUnknown obtained through QueryInterface. Two interface
// pointers to one filter may differ, so filters are compared by this result.
CComPtr<IUnknown> IdentityOf(IUnknown* p) {
    CComPtr<IUnknown> id;
    if (p) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    return id;
}

}  // namespace

FilterGraph::~FilterGraph() {
    Stop();
    // Every connection is broken before the first filter leaves. The leave calls must still come
    // before destruction ends, because filters keep a plain pointer to the graph that would
    // otherwise dangle.
    for (Entry& e : m_filters) DisconnectAll(e.filter);
    for (Entry& e : m_filters) e.filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.clear();
}

bool FilterGraph::Contains(IBaseFilter* pFilter) const {
    CComPtr<IUnknown> id = IdentityOf(pFilter);
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const Entry& e) { return IdentityOf(e.filter) == id; });
}

bool FilterGraph::NameTaken(const std::wstring& name) const {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == name; });
}

// Tries the plain name, then numbered ones: with "Decoder" and "Decoder 0001" taken, the result is
// "Decoder 0002".
std::wstring FilterGraph::UniqueName(const std::wstring& base) const {
    if (!NameTaken(base)) return base;
    for (unsigned n = 1;; ++n) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L" %04u", n);
        std::wstring name = base + suffix;
        if (!NameTaken(name)) return name;
    }
}

bool FilterGraph::PinInGraph(IPin* pPin) const {
    CComPtr<IBaseFilter> filter = FilterOf(pPin);
    return filter && Contains(filter);
}

// ---- IFilterGraph ----

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;
    std::wstring wanted = pName && *pName ? pName : L"Filter";
    // Longest name a FILTER_INFO can carry.
    if (wanted.size() > MAX_FILTER_NAME - 6) wanted.resize(MAX_FILTER_NAME - 6);
    std::wstring name = UniqueName(wanted);
    // Listed before joining, so a call back into the graph from JoinFilterGraph already finds the
    // filter. The rollback pops the last entry, so the join must not add others.
    m_filters.push_back({pFilter, name});
    HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(hr)) {
        m_filters.pop_back();
        return hr;
    }
    if (m_pClock) pFilter->SetSyncSource(m_pClock);
    // A shortened name counts as renamed too. A caller that gave no name gets S_OK even if the
    // default had to be numbered.
    bool renamed = pName && *pName && name != pName;
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

void FilterGraph::DisconnectAll(IBaseFilter* pFilter) {
    for (CComPtr<IPin>& pin : PinsOf(pFilter)) {
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // Disconnect acts only on the pin it is called on, so both ends are told. The peer is
            // fetched beforehand, as a disconnected pin no longer reports it.
            peer->Disconnect();
            pin->Disconnect();
        }
    }
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard lock(m_lock);
    CComPtr<IUnknown> id = IdentityOf(pFilter);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return IdentityOf(e.filter) == id; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    CComPtr<IBaseFilter> filter = it->filter;
    filter->Stop();
    DisconnectAll(filter);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::lock_guard lock(m_lock);
    std::vector<CComPtr<IBaseFilter>> filters;
    for (const Entry& e : m_filters) filters.push_back(e.filter);
    *ppEnum = FilterEnumerator::Make(std::move(filters)).Detach();
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_filters)
        if (e.name == pName) return e.filter.CopyTo(ppFilter);
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT FilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard lock(m_lock);
    return ppin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() { return S_OK; }

// ---- IGraphBuilder (Connect and AddSourceFilter live in their own files) ----

HRESULT FilterGraph::Render(IPin*) { return E_NOTIMPL; }
HRESULT FilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT FilterGraph::Abort() { return S_OK; }
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// ---- Running ----

std::vector<CComPtr<IBaseFilter>> FilterGraph::DownstreamFirst() const {
    // Depth-first over output connections; a filter is placed after all
    // the filters its outputs feed.
    std::vector<CComPtr<IBaseFilter>> order;
    // Raw pointers suffice as keys, since m_filters keeps the filters alive during the walk.
    std::set<IUnknown*> placed;
    std::function<void(IBaseFilter*, int)> visit = [&](IBaseFilter* f, int depth) {
        CComPtr<IUnknown> id = IdentityOf(f);
        if (placed.count(id) || depth > 64) return;
        // Marked on entry, not on placement, so a loop of connections ends here. For source,
        // decoder, renderer the calls nest in that order and the pushes come out as renderer,
        // decoder, source. A filter beyond depth 64 stays unmarked, and the loop over m_filters
        // still adds it.
        placed.insert(id);
        for (CComPtr<IPin>& pin : PinsOf(f)) {
            if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
            CComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer)
                if (CComPtr<IBaseFilter> down = FilterOf(peer); down && Contains(down)) visit(down, depth + 1);
        }
        order.push_back(f);
    };
    for (const Entry& e : m_filters) visit(e.filter, 0);
    return order;
}

size_t FilterGraph::CountSinks() const {
    size_t sinks = 0;
    for (const Entry& e : m_filters) {
        bool hasOutput = false, connectedInput = false;
        for (CComPtr<IPin>& pin : PinsOf(e.filter)) {
            if (DirectionOf(pin) == PINDIR_OUTPUT) {
                hasOutput = true;
            } else {
                CComPtr<IPin> peer;
                if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) connectedInput = true;
            }
        }
        // An output pin rules a filter out even when unconnected. A source feeding one video and
        // one audio renderer, beside a third renderer left unconnected, gives 2.
        if (!hasOutput && connectedInput) ++sinks;
    }
    return sinks;
}

// Moves all filters to the target state, sinks first, so each is ready before the filters feeding
// it start. A call for the current state does nothing.
HRESULT FilterGraph::ChangeState(FILTER_STATE target) {
    std::lock_guard lock(m_lock);
    if (target == m_state) return S_OK;
    std::vector<CComPtr<IBaseFilter>> order = DownstreamFirst();
    if (target == State_Stopped) {
        for (auto& f : order) f->Stop();
        m_state = State_Stopped;
        return S_OK;
    }
    if (m_state == State_Stopped) {
        // Old events and the completion count are reset before any filter starts, since streaming
        // threads may post as soon as Pause is called. Resuming from Paused skips this and keeps
        // both.
        m_events.Clear();
        // Counted outside the lock that Notify takes on streaming threads.
        size_t sinks = CountSinks();
        base::MutexLock completeLock(m_completeLock);
        m_pendingComplete = sinks;
    }
    HRESULT result = S_OK;
    // Stopped to Running goes through Pause and then Run; Paused to Running needs only Run, and
    // Running to Paused only Pause.
    if (m_state == State_Stopped || target == State_Paused) {
        for (auto& f : order) {
            HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                result = hr;
                break;
            }
        }
    }
    if (SUCCEEDED(result) && target == State_Running) {
        for (auto& f : order) {
            HRESULT hr = f->Run(0);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
        }
    }
    if (FAILED(result)) {
        // One failure stops every filter, including those not reached yet, so the graph is never
        // left half started; the caller gets the first error.
        for (auto& f : order) f->Stop();
        m_state = State_Stopped;
        return result;
    }
    // S_FALSE from a filter, meaning its transition is still under way, passes as success, so the
    // state is recorded without waiting for it.
    m_state = target;
    return S_OK;
}

HRESULT FilterGraph::Run() { return ChangeState(State_Running); }
HRESULT FilterGraph::Pause() { return ChangeState(State_Paused); }
HRESULT FilterGraph::Stop() { return ChangeState(State_Stopped); }
HRESULT FilterGraph::StopWhenReady() { return Stop(); }
// The start time is not passed on; ChangeState gives every filter 0.
HRESULT FilterGraph::Run(REFERENCE_TIME) { return Run(); }

// The time-out plays no part: the call waits only for the lock, then reports the state ChangeState
// last recorded.
HRESULT FilterGraph::GetState(LONG, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    std::lock_guard lock(m_lock);
    *pfs = m_state;
    return S_OK;
}

HRESULT FilterGraph::GetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    std::lock_guard lock(m_lock);
    *State = m_state;
    return S_OK;
}

// ---- IMediaFilter ----

HRESULT FilterGraph::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard lock(m_lock);
    // Remembered so that AddFilter can give the same clock to filters that join later.
    m_pClock = pClock;
    for (Entry& e : m_filters) e.filter->SetSyncSource(pClock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    std::lock_guard lock(m_lock);
    return m_pClock.CopyTo(pClock);
}

HRESULT CreateFilterGraph(REFIID riid, void** ppv) { return rk::com::CreateObject<FilterGraph>(riid, ppv); }

}  // namespace rk::dshow
