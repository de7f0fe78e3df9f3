// CGraph's named filters: adding by class, as a file source or as a file
// sink, and removing one or all.
#include <cwchar>

#include "graph/graph_impl.h"

// Creates the object, lists its pins and then hands it to the graph. When a step fails, the
// clean-up removes the name again, so no half-added filter stays in the registry.
CComPtr<IBaseFilter> CGraph::AddFilter(REFCLSID clsid, LPCWSTR name) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame(
        "CGraph::AddFilter",
        [&] {
            // The entry is made before the filter exists: RefreshPins looks the name up in
            // m_Filters, and so does the DelFilter of the clean-up.
            CComPtr<IBaseFilter>& pFilter = impl.m_Filters[name];
            // A reused name drops this object's reference to the earlier
            // filter; the graph keeps its own.
            pFilter.Release();
            impl.m_hrLast = CoCreateInstance(clsid, NULL, 7, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
            if (FAILED(impl.m_hrLast))
                throw Exception(impl.m_hrLast, "Unable to create filter '%s'", NameText(name).c_str());
            RefreshPins(name);
            impl.m_hrLast = impl.m_pGraph->AddFilter(pFilter, name);
            if (FAILED(impl.m_hrLast))
                throw Exception(impl.m_hrLast, "Unable to add filter '%s' to graph", NameText(name).c_str());
            return CComPtr<IBaseFilter>(pFilter);
        },
        [&] { DelFilter(name); });
}

// A class given by the caller wins, then the ASF reader if bAsfReader is set and the extension
// fits; otherwise the graph picks the filter.
CComPtr<IBaseFilter> CGraph::AddSourceFilter(LPCWSTR fileName, LPCWSTR name, bool bAsfReader, CLSID clsidSource) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame(
        "CGraph::AddSourceFilter",
        [&] {
            impl.m_hrLast = 0;
            bool bWindowsMedia = false;
            if (bAsfReader && fileName) {
                size_t cch = std::wcslen(fileName);
                if (cch >= 3) {
                    // Takes the last three characters: "take.WMV" has 8, so ext starts at offset 5
                    // and reads "WMV". The comparison is by exact case.
                    LPCWSTR ext = fileName + cch - 3;
                    bWindowsMedia = std::wcscmp(ext, L"WMV") == 0 || std::wcscmp(ext, L"ASF") == 0;
                }
            }
            CComPtr<IBaseFilter> pFilter;
            bool bGraphChose = false;
            if (clsidSource != GUID_NULL) {
                pFilter = AddFilter(clsidSource, name);
            } else if (bWindowsMedia) {
                pFilter = AddFilter(CLSID_WMAsfReader, name);
            } else {
                impl.m_hrLast = impl.m_pGraph->AddSourceFilter(fileName, name, &pFilter);
                bGraphChose = true;
            }
            if (impl.m_hrLast < 0)
                throw Exception(impl.m_hrLast, "Unable to add a source filter to graph for '%s'",
                                NameText(fileName).c_str());

            CComQIPtr<IFileSourceFilter> pSource(pFilter.p);
            if (pSource) impl.m_hrLast = pSource->Load(fileName, NULL);
            // AddFilter has registered its own filter already; one the graph chose must be entered
            // here, before RefreshPins checks the name.
            if (bGraphChose) impl.m_Filters[name] = pFilter;
            // Listed again after Load, because loading a file can change the pins a source offers.
            RefreshPins(name);
            return CComPtr<IBaseFilter>(impl.m_Filters[name]);
        },
        [&] {
            // A failed AddFilter has removed the name itself. Deleting it twice would throw "not
            // found" from the clean-up, and Frame would report that in place of the real cause.
            if (impl.FilterExists(name)) DelFilter(name);
        });
}

CComPtr<IBaseFilter> CGraph::AddSinkFilter(REFCLSID clsid, LPCWSTR fileName, LPCWSTR name) {
    CGraphImpl& impl = *m_pImpl;
    return CGraphImpl::Frame(
        "CGraph::AddSinkFilter",
        [&] {
            AddFilter(clsid, name);
            CComQIPtr<IFileSinkFilter> pSink(impl.m_Filters[name].p);
            if (pSink) {
                impl.m_hrLast = pSink->SetFileName(fileName, NULL);
                CComQIPtr<IFileSinkFilter2> pSink2(pSink.p);
                if (pSink2) pSink2->SetMode(AM_FILE_OVERWRITE);
            } else {
                // A filter without IFileSinkFilter cannot take a file name; this code sends it
                // into the same throw as a failed SetFileName.
                impl.m_hrLast = E_NOINTERFACE;
            }
            if (impl.m_hrLast < 0)
                throw Exception(impl.m_hrLast, "Unable to set the filename %s", NameText(fileName).c_str());
            RefreshPins(name);
            return CComPtr<IBaseFilter>(impl.m_Filters[name]);
        },
        [&] {
            if (impl.FilterExists(name)) DelFilter(name);
        });
}

void CGraph::DelFilter(LPCWSTR name) {
    CGraphImpl& impl = *m_pImpl;
    CGraphImpl::Frame("CGraph::DelFilter", [&] {
        // Tested before CheckFilter, which treats the marker as an unknown name. The object stays
        // usable afterwards, with a new empty graph.
        if (name == ALL_FILTERS) {
            impl.Teardown();
            impl.CreateGraph();
            return;
        }
        impl.CheckFilter(name);
        // Disconnect finds pins through the stored lists and leaves them unchanged, so the count
        // holds steady and the lists may be erased only after both loops.
        for (UINT i = 0; i < GetPinCount(name, PINDIR_INPUT); ++i) Disconnect(name, i, PINDIR_INPUT);
        for (UINT i = 0; i < GetPinCount(name, PINDIR_OUTPUT); ++i) Disconnect(name, i, PINDIR_OUTPUT);
        impl.m_InputPins.erase(name);
        impl.m_OutputPins.erase(name);
        CComPtr<IBaseFilter> pFilter = impl.m_Filters[name];
        if (pFilter) impl.m_pGraph->RemoveFilter(pFilter);
        impl.m_Filters.erase(name);
    });
}
