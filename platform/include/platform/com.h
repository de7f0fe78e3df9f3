// COM as the tool uses it: IUnknown, interface identifiers, object creation,
// the task allocator and BSTR strings.
#pragma once

#include "platform/types.h"

// Interface identifier of an interface type, found through RK_UUIDOF(I).
template <class I>
struct rk_iid_of;
#define RK_UUIDOF(I) (::rk_iid_of<I>::value)

// Declares IID_<I> and binds it to the interface type; place it right after
// the interface's definition. The _DERIVED form names the interface's base
// so that a query for the base is answered by the derived interface too.
#define RK_DECLARE_IID_DERIVED(I, Base, n)                                                    \
    inline constexpr IID IID_##I = RK_GUID(n);                                                \
    template <>                                                                               \
    struct rk_iid_of<I> {                                                                     \
        static constexpr const IID& value = IID_##I;                                          \
        static bool Matches(REFIID riid) { return riid == value || rk_iid_of<Base>::Matches(riid); } \
    }
#define RK_DECLARE_IID(I, n) RK_DECLARE_IID_DERIVED(I, IUnknown, n)

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = RK_GUID(0x0001);
template <>
struct rk_iid_of<IUnknown> {
    static constexpr const IID& value = IID_IUnknown;
    static bool Matches(REFIID riid) { return riid == value; }
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
RK_DECLARE_IID(IClassFactory, 0x0002);

// Class contexts. The tool passes 7, the first three together, whether
// written out or as CLSCTX_ALL (a CComPtr's default): a remote server is
// not among the contexts here, so CLSCTX_ALL holds only these three.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
static_assert(CLSCTX_ALL == 7);

HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
