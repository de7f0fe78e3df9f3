// The running object table and item monikers.
#pragma once

#include "platform/com.h"

struct IBindCtx;

struct IMoniker : IUnknown {
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    virtual HRESULT IsEqual(IMoniker* pmkOther) = 0;

protected:
    ~IMoniker() = default;
};
RK_DECLARE_IID(IMoniker, 0x0010);

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
inline constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

struct IRunningObjectTable : IUnknown {
    virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) = 0;
    virtual HRESULT Revoke(DWORD dwRegister) = 0;
    virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
    virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;

protected:
    ~IRunningObjectTable() = default;
};
RK_DECLARE_IID(IRunningObjectTable, 0x0011);

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
// The display name of an item moniker is its delimiter followed by its item.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
