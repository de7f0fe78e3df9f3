// IGraphBuilder::Connect: a direct connection, else a chain of transform
// filters from the registry, each added to the graph, connected and
// followed from its output pins until the target accepts. Filters that led
// nowhere are removed again.
#include <algorithm>

#include "runtime/dshow/filter_graph.h"
#include "runtime/dshow/pin_list.h"
#include "runtime/dshow/transform_registry.h"

namespace rk::dshow {
namespace {

// Enough for decoder -> converter -> converter.
constexpr int kMaxInserted = 3;

bool IsConnected(IPin* pPin) {
    CComPtr<IPin> peer;
    return SUCCEEDED(pPin->ConnectedTo(&peer)) && peer;
}

}  // namespace

HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION dirOut{}, dirIn{};
    ppinOut->QueryDirection(&dirOut);
    ppinIn->QueryDirection(&dirIn);
    if (dirOut != PINDIR_OUTPUT || dirIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(ppinOut) || IsConnected(ppinIn)) return VFW_E_ALREADY_CONNECTED;
    std::vector<CLSID> chain;
    return ConnectThrough(ppinOut, ppinIn, kMaxInserted, chain);
}

HRESULT FilterGraph::ConnectThrough(IPin* pOut, IPin* pIn, int depth, std::vector<CLSID>& chain) {
    HRESULT hr = pOut->Connect(pIn, nullptr);
    if (SUCCEEDED(hr)) return hr;
    if (depth == 0) return VFW_E_CANNOT_CONNECT;
    for (const TransformEntry& entry : TransformRegistry()) {
        // One filter of a class per chain: a decoder never feeds another.
        if (std::find(chain.begin(), chain.end(), entry.clsid) != chain.end()) continue;
        chain.push_back(entry.clsid);
        hr = TryTransform(entry, pOut, pIn, depth, chain);
        chain.pop_back();
        if (SUCCEEDED(hr)) return hr;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::TryTransform(const TransformEntry& entry, IPin* pOut, IPin* pIn, int depth,
                                  std::vector<CLSID>& chain) {
    CComPtr<IBaseFilter> filter;
    if (FAILED(entry.create(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return VFW_E_CANNOT_CONNECT;
    if (FAILED(AddFilter(filter, entry.name))) return VFW_E_CANNOT_CONNECT;
    for (CComPtr<IPin>& in : PinsOf(filter, PINDIR_INPUT)) {
        if (FAILED(pOut->Connect(in, nullptr))) continue;
        for (CComPtr<IPin>& out : PinsOf(filter, PINDIR_OUTPUT)) {
            if (IsConnected(out)) continue;
            if (SUCCEEDED(ConnectThrough(out, pIn, depth - 1, chain))) return S_OK;
        }
        in->Disconnect();
        pOut->Disconnect();
    }
    RemoveFilter(filter);
    return VFW_E_CANNOT_CONNECT;
}

}  // namespace rk::dshow
