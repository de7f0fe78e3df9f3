// CGraph's named filters: adding by class, as a file source or as a file
// sink, and removing one or all.
#include <cwchar>

#include "graph/graph_impl.h"

CComPtr<IBaseFilter> CGraphImpl::AddFilter(REFCLSID clsid, LPCWSTR name) {
    return Frame(
        "CGraph::AddFilter",
        [&] {
            // The entry is made before the filter exists, so the clean-up finds the name even when
            // creation fails. The reference stays valid while other map entries are added.
            CComPtr<IBaseFilter>& pFilter = m_Filters[name];
            // A reused name drops this object's reference to the earlier
            // filter; the graph keeps its own.
            pFilter.Release();
            m_hrLast = CoCreateInstance(clsid, NULL, 7, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
            if (FAILED(m_hrLast)) throw Exception(m_hrLast, "Unable to create filter '%s'", NameText(name).c_str());
            // A failure here or in the next step runs DelFilter, so a half-added filter does not
            // keep its name.
            RefreshPins(name);
            m_hrLast = m_pGraph->AddFilter(pFilter, name);
            if (FAILED(m_hrLast))
                throw Exception(m_hrLast, "Unable to add filter '%s' to graph", NameText(name).c_str());
            return CComPtr<IBaseFilter>(pFilter);
        },
        [&] { DelFilter(name); });
}

CComPtr<IBaseFilter> CGraphImpl::AddSourceFilter(LPCWSTR fileName, LPCWSTR name, bool bAsfReader, CLSID clsidSource) {
    return Frame(
        "CGraph::AddSourceFilter",
        [&] {
            // m_hrLast is shared by the operations, so an earlier failure must not be taken for
            // one of this call.
            m_hrLast = 0;
            bool bWindowsMedia = false;
            if (bAsfReader && fileName) {
                size_t cch = std::wcslen(fileName);
                // The length test keeps ext from pointing before the text. "clip.WMV" has 8
                // characters, so ext starts at offset 5 and matches; the comparison is exact, so
                // "clip.wmv" does not.
                if (cch >= 3) {
                    LPCWSTR ext = fileName + cch - 3;
                    bWindowsMedia = std::wcscmp(ext, L"WMV") == 0 || std::wcscmp(ext, L"ASF") == 0;
                }
            }
            CComPtr<IBaseFilter> pFilter;
            bool bGraphChose = false;
            // An explicit class wins over the file extension, and the graph chooses only when
            // neither decides. The two AddFilter branches record the name themselves and throw on
            // failure; the graph's choice is recorded further down.
            if (clsidSource != GUID_NULL) {
                pFilter = AddFilter(clsidSource, name);
            } else if (bWindowsMedia) {
                pFilter = AddFilter(CLSID_WMAsfReader, name);
            } else {
                m_hrLast = m_pGraph->AddSourceFilter(fileName, name, &pFilter);
                bGraphChose = true;
            }
            if (m_hrLast < 0)
                throw Exception(m_hrLast, "Unable to add a source filter to graph for '%s'", NameText(fileName).c_str());

            CComQIPtr<IFileSourceFilter> pSource(pFilter.p);
            if (pSource) m_hrLast = pSource->Load(fileName, NULL);
            // Must precede RefreshPins, which rejects a name that is not in m_Filters.
            if (bGraphChose) m_Filters[name] = pFilter;
            // A source may create its output pins only once a file is loaded, so a list taken
            // earlier can be out of date.
            RefreshPins(name);
            return CComPtr<IBaseFilter>(m_Filters[name]);
        },
        [&] {
            // A failed AddFilter has already removed the name. Without this test DelFilter would
            // throw "not found", and Frame would report that instead of the real cause.
            if (FilterExists(name)) DelFilter(name);
        });
}

CComPtr<IBaseFilter> CGraphImpl::AddSinkFilter(REFCLSID clsid, LPCWSTR fileName, LPCWSTR name) {
    return Frame(
        "CGraph::AddSinkFilter",
        [&] {
            AddFilter(clsid, name);
            CComQIPtr<IFileSinkFilter> pSink(m_Filters[name].p);
            if (pSink) {
                m_hrLast = pSink->SetFileName(fileName, NULL);
                CComQIPtr<IFileSinkFilter2> pSink2(pSink.p);
                // Asks for an existing output file to be replaced; a sink without this interface
                // keeps its own behaviour.
                if (pSink2) pSink2->SetMode(AM_FILE_OVERWRITE);
            } else {
                // A filter that cannot take a file name is sent through the same error exit as a
                // failed SetFileName.
                m_hrLast = E_NOINTERFACE;
            }
            if (m_hrLast < 0) throw Exception(m_hrLast, "Unable to set the filename %s", NameText(fileName).c_str());
            RefreshPins(name);
            return CComPtr<IBaseFilter>(m_Filters[name]);
        },
        [&] {
            if (FilterExists(name)) DelFilter(name);
        });
}

void CGraphImpl::DelFilter(LPCWSTR name) {
    Frame("CGraph::DelFilter", [&] {
        if (name == ALL_FILTERS) {
            // Handled before CheckFilter, which would reject the marker. A new, empty graph is
            // created at once, so the object can be used again.
            Teardown();
            CreateGraph();
            return;
        }
        CheckFilter(name);
        // Disconnect finds pins through the lists and leaves their sizes unchanged, so the loop
        // reaches each index; the lists may be erased only afterwards.
        for (UINT i = 0; i < GetPinCount(name, PINDIR_INPUT); ++i) Disconnect(name, i, PINDIR_INPUT);
        for (UINT i = 0; i < GetPinCount(name, PINDIR_OUTPUT); ++i) Disconnect(name, i, PINDIR_OUTPUT);
        m_InputPins.erase(name);
        m_OutputPins.erase(name);
        CComPtr<IBaseFilter> pFilter = m_Filters[name];
        // The holder is empty when this runs as the clean-up of a filter that could not be
        // created.
        if (pFilter) m_pGraph->RemoveFilter(pFilter);
        m_Filters.erase(name);
    });
}
