// The state behind CGraph and the steps its operations share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors/exception.h"
#include "errors/se_translator.h"
#include "graph/graph.h"

// Wide name as narrow text for messages; "(null)" for a null name or a
// failed conversion.
std::string NameText(LPCWSTR name);

// CGraph's operations (graph.cpp, graph_pins.cpp, graph_filters.cpp) work
// on this state through the steps below; CGraph is its only user.
class CGraphImpl {
public:
    explicit CGraphImpl(bool bAddToRot);
    ~CGraphImpl();
    CGraphImpl(const CGraphImpl&) = delete;
    CGraphImpl& operator=(const CGraphImpl&) = delete;

    // Runs body in the operation frame: nested translator scope; on an
    // Exception the clean-up, then the label prefixed.
    template <class Body, class Cleanup>
    static auto Frame(const char* label, Body body, Cleanup cleanup) -> decltype(body());
    template <class Body>
    static auto Frame(const char* label, Body body) -> decltype(body()) {
        return Frame(label, body, [] {});
    }

    [[noreturn]] static void RethrowIn(Exception& e, const char* label);
    static void CheckHrWithText(HRESULT hr, const char* text);

    void CreateGraph();
    void Teardown();
    bool FilterExists(LPCWSTR name) const;
    void CheckFilter(LPCWSTR name) const;
    // Hands the failure back instead of throwing, so that the callers attach their own text.
    static HRESULT RegisterInRot(IUnknown* pUnkGraph, DWORD& dwCookie);
    static void RevokeFromRot(DWORD dwCookie);
    // The pointer is borrowed from the pin list, without a reference of its own; refreshing or
    // deleting the filter can end its life.
    IPin* PinAt(LPCWSTR name, UINT index, PIN_DIRECTION dir);

private:
    friend class CGraph;

    CComPtr<IGraphBuilder> m_pGraph;
    // An interface of the object in m_pGraph, so the two have to be replaced together.
    CComPtr<IMediaControl> m_pControl;
    DWORD m_dwRotCookie = 0;
    BOOL m_bAddToRot;
    // Nested operations overwrite this, so it has to be tested before another operation is called.
    HRESULT m_hrLast = S_OK;
    std::map<std::wstring, CComPtr<IBaseFilter>> m_Filters;
    std::map<std::wstring, std::vector<CComPtr<IPin>>> m_InputPins;
    std::map<std::wstring, std::vector<CComPtr<IPin>>> m_OutputPins;
};

template <class Body, class Cleanup>
auto CGraphImpl::Frame(const char* label, Body body, Cleanup cleanup) -> decltype(body()) {
    // Opened outside the try block, so faults in the clean-up are translated as well as those in
    // the body.
    CNestedSeTranslatorScope scope;
    try {
        return body();
    } catch (Exception& e) {
        try {
            cleanup();
        } catch (Exception& eCleanup) {
            // An Exception from the clean-up replaces the one that caused it. Exceptions of other
            // types pass through with neither clean-up nor label.
            RethrowIn(eCleanup, label);
        }
        RethrowIn(e, label);
    }
}
