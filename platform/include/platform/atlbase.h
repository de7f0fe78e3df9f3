// The class library's COM helpers: reference-counting interface holders, the
// BSTR holder and its exception type.
#pragma once

#include <memory>
#include <utility>

#include "platform/com.h"

// Exception of the class library; it carries only an HRESULT.
class CAtlException {
public:
    CAtlException(HRESULT hr = E_FAIL) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }
    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

// Holds one reference to an interface; released when the holder goes.
template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    // Adds a reference of its own; the caller keeps the one it had. Use Attach to hand over a
    // reference instead.
    CComPtr(T* p) noexcept : p(p) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& o) noexcept : CComPtr(o.p) {}
    CComPtr(CComPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~CComPtr() { Release(); }

    // The new pointer is counted before the old one is released, so assigning the pointer already
    // held cannot destroy the object in between.
    CComPtr& operator=(T* q) noexcept {
        if (q) q->AddRef();
        T* old = std::exchange(p, q);
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& o) noexcept { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        // A plain &o would call the overloaded operator& and give the address of the raw pointer,
        // not of the holder.
        if (this != std::addressof(o)) {
            T* old = std::exchange(p, std::exchange(o.p, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // Address of the raw pointer, for out-parameters; the holder must be empty.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }

    // The member is cleared before the object is released, so code that comes back to this holder
    // during the release finds it empty. Calling it on an empty holder does nothing.
    void Release() noexcept {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    // Takes over a reference that the caller already owns, so there is no AddRef.
    void Attach(T* q) noexcept {
        if (p) p->Release();
        p = q;
    }
    // The reference passes to the caller, who must release it.
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    // Gives the caller an additional reference. An empty holder yields a null pointer and still
    // S_OK.
    HRESULT CopyTo(T** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(RK_UUIDOF(Q), reinterpret_cast<void**>(pp));
    }
    // Creation writes straight into p, so the old reference has to be dropped first or it would be
    // lost.
    HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pOuter = nullptr, DWORD ctx = CLSCTX_ALL) noexcept {
        Release();
        return ::CoCreateInstance(rclsid, pOuter, ctx, RK_UUIDOF(T), reinterpret_cast<void**>(&p));
    }
    bool IsEqualObject(IUnknown* other) const noexcept;

    T* p = nullptr;
};

// Holder filled by querying another object for interface T.
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    // A pointer that already has type T is only counted; other types go through the query below.
    CComQIPtr(T* q) noexcept : CComPtr<T>(q) {}
    template <class U>
    CComQIPtr(U* u) noexcept {
        if (u) u->QueryInterface(RK_UUIDOF(T), reinterpret_cast<void**>(&this->p));
    }
    template <class U>
    CComQIPtr(const CComPtr<U>& u) noexcept : CComQIPtr(u.p) {}
    CComQIPtr(const CComQIPtr& o) noexcept : CComPtr<T>(o.p) {}
    CComQIPtr& operator=(const CComQIPtr& o) noexcept {
        CComPtr<T>::operator=(o.p);
        return *this;
    }
    template <class U>
    CComQIPtr& operator=(U* u) noexcept {
        // The query runs before the old pointer is released, because u may be kept alive only by
        // this holder. Its result is already counted, hence Attach rather than assignment.
        T* q = nullptr;
        if (u) u->QueryInterface(RK_UUIDOF(T), reinterpret_cast<void**>(&q));
        this->Attach(q);
        return *this;
    }
};

// Defined down here because the body needs CComQIPtr. Two null sides are equal, and one null side
// is different from anything else.
template <class T>
bool CComPtr<T>::IsEqualObject(IUnknown* other) const noexcept {
    if (!p && !other) return true;
    if (!p || !other) return false;
    CComQIPtr<IUnknown> a(p), b(other);
    return a.p == b.p;
}

// Owns one BSTR; allocation failure raises CAtlException(E_OUTOFMEMORY).
class CComBSTR {
public:
    CComBSTR() noexcept = default;
    // Null text gives a null string without throwing.
    CComBSTR(LPCOLESTR psz) : m_str(psz ? SysAllocString(psz) : nullptr) {
        if (psz && !m_str) AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(const CComBSTR& o) : CComBSTR(static_cast<LPCOLESTR>(o.m_str)) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(std::exchange(o.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }
    CComBSTR& operator=(const CComBSTR& o) {
        if (this != &o) {
            // The copy is made first, so a failed allocation leaves this string unchanged. After
            // the swap the copy's destructor frees the old text.
            CComBSTR copy(o);
            std::swap(m_str, copy.m_str);
        }
        return *this;
    }
    operator BSTR() const noexcept { return m_str; }
    // Writing through this address does not free the string held, so call Empty first if there is
    // one.
    BSTR* operator&() noexcept { return &m_str; }
    UINT Length() const noexcept { return SysStringLen(m_str); }
    void Empty() noexcept {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    // The caller now owns the string and must free it with SysFreeString.
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }

    BSTR m_str = nullptr;
};
