// CGraph's object: construction, the operation frame, running object table
// registration, adoption of another graph, teardown and registry look-ups.
// CGraph's operations run here and in graph_pins.cpp and graph_filters.cpp,
// on the state and with the steps of its CGraphImpl.
#include <cwchar>
#include <vector>

#include "graph/graph_impl.h"
#include "platform/objidl.h"
#include "platform/win32.h"

CGraph::CGraph(bool bAddToRot) : m_pImpl(std::make_unique<CGraphImpl>(bAddToRot)) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs CGraphImpl's full
// definition.
CGraph::~CGraph() = default;

// ---- Shared steps ----

void CGraphImpl::RethrowIn(Exception& e, const char* label) {
    // Each frame puts its label in front, so nested failures read from the outermost call inward:
    // "In CGraph::AddFilter", then "In CGraph::RefreshPins", then the message itself.
    e.m_sMessage = std::string("In ") + label + "\n" + e.m_sMessage;
    throw Exception(e);
}

void CGraphImpl::CheckHrWithText(HRESULT hr, const char* text) {
    if (hr >= 0) return;
    char szDescription[1024] = {};
    AMGetErrorTextA(hr, szDescription, sizeof(szDescription));
    throw Exception(hr, "%s\n%s", text, szDescription);
}

std::string NameText(LPCWSTR name) {
    static const char kNull[] = "(null)";
    // ALL_FILTERS is a marker and not a readable address, so it must be caught before wcslen
    // follows the pointer.
    if (!name || name == ALL_FILTERS) return kNull;
    // Two bytes per wide character, terminator included; a name that does
    // not fit fails the conversion.
    int cchWide = static_cast<int>(std::wcslen(name)) + 1;
    std::vector<char> buffer(static_cast<size_t>(cchWide) * 2);
    int cb = WideCharToMultiByte(CP_THREAD_ACP, 0, name, cchWide, buffer.data(), static_cast<int>(buffer.size()),
                                 nullptr, nullptr);
    if (cb == 0) return kNull;
    return std::string(buffer.data());
}

// ---- Construction and registration ----

CGraphImpl::CGraphImpl(bool bAddToRot) : m_bAddToRot(bAddToRot ? TRUE : FALSE) {
    Frame("CGraph::CGraphImpl", [this] {
        // COM has to be initialised on this thread before CreateGraph can create an object.
        CoInitialize(NULL);
        CreateGraph();
    });
}

CGraphImpl::~CGraphImpl() { Teardown(); }

// Expects m_pGraph to be empty, as it is after construction or Teardown.
void CGraphImpl::CreateGraph() {
    m_hrLast = CoCreateInstance(CLSID_FilterGraph, NULL, 7, IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
    CheckHrWithText(m_hrLast, "Unable to create filter graph");
    m_pControl.Release();
    m_pGraph.QueryInterface(&m_pControl);
    if (!m_pControl) throw Exception(0, "Unable to query IMediaControl");
    if (m_bAddToRot) {
        m_hrLast = RegisterInRot(m_pGraph, m_dwRotCookie);
        CheckHrWithText(m_hrLast, "Unable to add filter graph to ROT");
    }
}

// The item name carries the object's address and the process id in hex, so graphs alive at the
// same time get different names; process 4660 shows as "pid 00001234".
HRESULT CGraphImpl::RegisterInRot(IUnknown* pUnkGraph, DWORD& dwCookie) {
    WCHAR wsz[260];
    std::swprintf(wsz, 260, L"FilterGraph %08llx pid %08lx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pUnkGraph)),
                  static_cast<unsigned long>(GetCurrentProcessId()));
    CComPtr<IRunningObjectTable> pROT;
    HRESULT hr = GetRunningObjectTable(0, &pROT);
    if (FAILED(hr)) return hr;
    CComPtr<IMoniker> pMoniker;
    hr = CreateItemMoniker(L"!", wsz, &pMoniker);
    if (FAILED(hr)) return hr;
    // With this flag the table holds a strong reference, so the graph stays alive until its cookie
    // is revoked.
    return pROT->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pUnkGraph, pMoniker, &dwCookie);
}

void CGraphImpl::RevokeFromRot(DWORD dwCookie) {
    CComPtr<IRunningObjectTable> pROT;
    if (SUCCEEDED(GetRunningObjectTable(0, &pROT))) pROT->Revoke(dwCookie);
}

void CGraph::SetGraph(IGraphBuilder* pGraph) {
    CGraphImpl& impl = *m_pImpl;
    impl.m_pGraph = pGraph;
    if (!pGraph) return;
    if (impl.m_bAddToRot) CGraphImpl::RevokeFromRot(impl.m_dwRotCookie);
    impl.m_hrLast = CGraphImpl::RegisterInRot(impl.m_pGraph, impl.m_dwRotCookie);
    CGraphImpl::CheckHrWithText(impl.m_hrLast, "Unable to add filter graph to ROT");
    // The control interface still belongs to the previous graph; kept, it would make Teardown stop
    // the wrong one.
    impl.m_pControl.Release();
    impl.m_pGraph.QueryInterface(&impl.m_pControl);
}

// Serves the destructor and DelFilter(ALL_FILTERS). The graph is stopped while its filters are
// still held, and the table entry is revoked before the references go, since that entry would keep
// the graph alive.
void CGraphImpl::Teardown() {
    if (m_pControl) m_pControl->Stop();
    if (m_bAddToRot) RevokeFromRot(m_dwRotCookie);
    m_InputPins.clear();
    m_OutputPins.clear();
    m_Filters.clear();
    m_pGraph.Release();
    m_pControl.Release();
}

// ---- Registry ----

bool CGraphImpl::FilterExists(LPCWSTR name) const {
    // The pointer tests come first because count builds a std::wstring from name.
    return name && name != ALL_FILTERS && m_Filters.count(name) != 0;
}

void CGraphImpl::CheckFilter(LPCWSTR name) const {
    if (!FilterExists(name)) throw Exception(0, " failed - Filter '%s' not found", NameText(name).c_str());
}
