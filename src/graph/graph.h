// CGraph: one filter graph whose filters are addressed by names of the
// caller's choosing, registered in the running object table while it lives.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/atlbase.h"
#include "platform/dshow.h"

// The name argument that asks DelFilter to discard every filter.
inline const LPCWSTR ALL_FILTERS = reinterpret_cast<LPCWSTR>(~std::uintptr_t{0});

class CGraphImpl;

class CGraph {
public:
    explicit CGraph(bool bAddToRot);
    ~CGraph();
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    void SetGraph(IGraphBuilder* pGraph);

    void RefreshPins(LPCWSTR name);
    UINT GetPinCount(LPCWSTR name, PIN_DIRECTION dir);
    CComPtr<IPin> GetPin(LPCWSTR name, UINT index, PIN_DIRECTION dir);
    void Connect(LPCWSTR fromName, LPCWSTR toName, const AM_MEDIA_TYPE* pmt, UINT outIndex, UINT inIndex);
    CComPtr<IPin> Disconnect(LPCWSTR name, UINT index, PIN_DIRECTION dir);

    CComPtr<IBaseFilter> AddFilter(REFCLSID clsid, LPCWSTR name);
    CComPtr<IBaseFilter> AddSourceFilter(LPCWSTR fileName, LPCWSTR name, bool bAsfReader, CLSID clsidSource);
    CComPtr<IBaseFilter> AddSinkFilter(REFCLSID clsid, LPCWSTR fileName, LPCWSTR name);
    void DelFilter(LPCWSTR name);

private:
    std::unique_ptr<CGraphImpl> m_pImpl;
};
