// Base for every COM object of the runtime: QueryInterface generated from
// the list of implemented interfaces (each answering for its bases too), an
// atomic reference count, no copying. Objects are made only through Make().
#pragma once

#include <atomic>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/atlbase.h"

namespace rk::com {

template <class Derived, class... Interfaces>
class Object : public Interfaces... {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(TryInterface<Interfaces>(riid, ppv) || ...)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override {
        ULONG n = --m_cRef;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

    // Creates an object with one reference, held by the returned holder.
    template <class... Args>
    static CComPtr<Derived> Make(Args&&... args) {
        CComPtr<Derived> p;
        p.Attach(new Derived(std::forward<Args>(args)...));
        return p;
    }

    // The identity pointer (the first interface's IUnknown).
    IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

protected:
    Object() = default;
    virtual ~Object() = default;

    // The references held now. Meaningful only while the caller holds one:
    // 1 then means nobody else can reach the object.
    ULONG References() const { return m_cRef.load(); }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <class I>
    bool TryInterface(REFIID riid, void** ppv) {
        if (!rk_iid_of<I>::Matches(riid)) return false;
        *ppv = static_cast<I*>(this);
        return true;
    }

    std::atomic<ULONG> m_cRef{1};
};

}  // namespace rk::com
