// CGraph's pin lists and connections.
#include "graph/graph_impl.h"

namespace {

const char* DirectionWord(PIN_DIRECTION dir) { return dir == PINDIR_INPUT ? "Input" : "Output"; }

}  // namespace

// Rebuilds both pin lists from the filter's own enumeration. An index counts within one direction:
// pins met as input, output, input become inputs 0 and 1 and output 0.
void CGraph::RefreshPins(LPCWSTR name) {
    CGraphImpl& impl = *m_pImpl;
    CGraphImpl::Frame("CGraph::RefreshPins", [&] {
        impl.CheckFilter(name);
        CComPtr<IBaseFilter> pFilter = impl.m_Filters[name];
        if (!pFilter) throw Exception(0, "Filter '%s' not found!", NameText(name).c_str());

        CComPtr<IEnumPins> pEnum;
        impl.m_hrLast = pFilter->EnumPins(&pEnum);
        if (FAILED(impl.m_hrLast))
            throw Exception(impl.m_hrLast, "Cannot enumerate pins for filter '%s'!", NameText(name).c_str());

        std::vector<CComPtr<IPin>>& vInputs = impl.m_InputPins[name];
        std::vector<CComPtr<IPin>>& vOutputs = impl.m_OutputPins[name];
        // Cleared only once the enumerator is there, so a failed EnumPins leaves the earlier lists
        // in place.
        vInputs.clear();
        vOutputs.clear();
        for (;;) {
            // Declared inside the loop so that each Next writes into an empty pointer; the list
            // takes its own reference.
            CComPtr<IPin> pPin;
            if (pEnum->Next(1, &pPin, NULL) != S_OK) break;
            PIN_DIRECTION dir;
            impl.m_hrLast = pPin->QueryDirection(&dir);
            if (FAILED(impl.m_hrLast))
                throw Exception(impl.m_hrLast, "IPin::QueryDirection failed for filter '%s'\n Error code %X",
                                NameText(name).c_str(), static_cast<unsigned>(impl.m_hrLast));
            (dir == PINDIR_INPUT ? vInputs : vOutputs).push_back(pPin);
        }
    });
}

// Counts the pins stored by the last RefreshPins and does not ask the filter. A name without a
// list gets an empty one here and reports 0.
UINT CGraph::GetPinCount(LPCWSTR name, PIN_DIRECTION dir) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame("CGraph::GetPinCount", [&] {
        impl.CheckFilter(name);
        auto& lists = dir == PINDIR_INPUT ? impl.m_InputPins : impl.m_OutputPins;
        return static_cast<UINT>(lists[name].size());
    });
}

// Returns a borrowed pointer: the list holds the reference, so the pointer is good only until the
// list is rebuilt or erased. GetPin wraps it in a CComPtr for callers outside.
IPin* CGraphImpl::PinAt(LPCWSTR name, UINT index, PIN_DIRECTION dir) {
    CheckFilter(name);
    std::vector<CComPtr<IPin>>& vPins = (dir == PINDIR_INPUT ? m_InputPins : m_OutputPins)[name];
    // With two pins, indexes 0 and 1 pass and 2 throws; an empty list refuses every index.
    if (index >= vPins.size())
        throw Exception(0, " failed for Filter '%s'- %s Pin index '%d' out of range", NameText(name).c_str(),
                        DirectionWord(dir), static_cast<int>(index));
    if (!vPins[index])
        throw Exception(0, " failed for Filter '%s'- %s Pin at index '%d' seems to be NULL", NameText(name).c_str(),
                        DirectionWord(dir), static_cast<int>(index));
    return vPins[index];
}

CComPtr<IPin> CGraph::GetPin(LPCWSTR name, UINT index, PIN_DIRECTION dir) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame("CGraph::GetPin", [&] { return CComPtr<IPin>(impl.PinAt(name, index, dir)); });
}

void CGraph::Connect(LPCWSTR fromName, LPCWSTR toName, const AM_MEDIA_TYPE* pmt, UINT outIndex, UINT inIndex) {
    CGraphImpl& impl = *m_pImpl;
    CGraphImpl::Frame("CGraph::Connect", [&] {
        impl.CheckFilter(fromName);
        impl.CheckFilter(toName);
        IPin* pOut = impl.PinAt(fromName, outIndex, PINDIR_OUTPUT);
        IPin* pIn = impl.PinAt(toName, inIndex, PINDIR_INPUT);
        // Without a media type the graph may put other filters in between, and those get no name
        // in m_Filters. With one, the two pins are joined directly using that type.
        impl.m_hrLast = pmt ? impl.m_pGraph->ConnectDirect(pOut, pIn, pmt) : impl.m_pGraph->Connect(pOut, pIn);
        if (FAILED(impl.m_hrLast))
            throw Exception(impl.m_hrLast, "Connect output pin %d of '%s' to input pin %d of '%s' failed",
                            static_cast<int>(outIndex), NameText(fromName).c_str(), static_cast<int>(inIndex),
                            NameText(toName).c_str());
    });
}

// Returns the pin that was at the other end, or null if the pin was not connected. DelFilter
// relies on the null case, as it calls this for every pin of the filter.
CComPtr<IPin> CGraph::Disconnect(LPCWSTR name, UINT index, PIN_DIRECTION dir) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame("CGraph::Disconnect", [&] {
        IPin* pPin = impl.PinAt(name, index, dir);
        CComPtr<IPin> pPeer;
        pPin->ConnectedTo(&pPeer);
        if (pPeer) {
            // The graph's Disconnect breaks only the side it is given, so both pins need a call.
            impl.m_pGraph->Disconnect(pPeer);
            impl.m_pGraph->Disconnect(pPin);
        }
        return pPeer;
    });
}
