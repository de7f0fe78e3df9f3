// The running object table: one process-wide list of item monikers and the
// objects registered under them. Entries hold a reference to their object.
#include "runtime/com/running_object_table.h"

#include <cwchar>

#include "platform/objidl.h"
#include "runtime/base/mutex.h"
#include "runtime/com/object.h"

namespace rk::com {
namespace {

// The severity bit is clear, so SUCCEEDED holds: the object was registered, and the code only adds
// that the name was in use already.
constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = RK_HR(0x000401E7u);

class CItemMoniker final : public Object<CItemMoniker, IMoniker> {
public:
    explicit CItemMoniker(std::wstring displayName) : m_displayName(std::move(displayName)) {}

    // The string comes from the task allocator and belongs to the caller, who frees it with
    // CoTaskMemFree.
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (!ppszDisplayName) return E_POINTER;
        std::size_t cb = (m_displayName.size() + 1) * sizeof(OLECHAR);
        auto* psz = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
        if (!psz) return E_OUTOFMEMORY;
        std::wmemcpy(psz, m_displayName.c_str(), m_displayName.size() + 1);
        *ppszDisplayName = psz;
        return S_OK;
    }

    // Compares display names, case included, so a moniker of another class can be equal too. A
    // null moniker or one that cannot give its name counts as different, not as an error.
    HRESULT IsEqual(IMoniker* pmkOther) override {
        std::wstring other;
        if (!pmkOther || FAILED(DisplayNameOf(pmkOther, other))) return S_FALSE;
        return other == m_displayName ? S_OK : S_FALSE;
    }

    // Works through the interface alone and frees the returned string once it is copied. A null
    // string from a successful call reads as an empty name.
    static HRESULT DisplayNameOf(IMoniker* pmk, std::wstring& name) {
        LPOLESTR psz = nullptr;
        HRESULT hr = pmk->GetDisplayName(nullptr, nullptr, &psz);
        if (FAILED(hr)) return hr;
        name = psz ? psz : L"";
        CoTaskMemFree(psz);
        return S_OK;
    }

private:
    std::wstring m_displayName;
};

struct Entry {
    DWORD cookie;
    std::wstring name;
    CComPtr<IUnknown> object;
};

class CRunningObjectTable final : public Object<CRunningObjectTable, IRunningObjectTable> {
public:
    HRESULT Register(DWORD, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
        if (!pdwRegister) return E_POINTER;
        *pdwRegister = 0;
        if (!punkObject || !pmkObjectName) return E_INVALIDARG;
        std::wstring name;
        HRESULT hr = CItemMoniker::DisplayNameOf(pmkObjectName, name);
        if (FAILED(hr)) return hr;
        rk::base::MutexLock lock(m_mutex);
        bool bTaken = Find(name) != m_entries.end();
        DWORD cookie = ++m_lastCookie;
        m_entries.push_back(Entry{cookie, std::move(name), CComPtr<IUnknown>(punkObject)});
        *pdwRegister = cookie;
        return bTaken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT Revoke(DWORD dwRegister) override {
        CComPtr<IUnknown> released;  // let go of the object outside the lock
        rk::base::MutexLock lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->cookie == dwRegister) {
                released = std::move(it->object);
                m_entries.erase(it);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

    HRESULT IsRunning(IMoniker* pmkObjectName) override {
        CComPtr<IUnknown> object;
        HRESULT hr = Lookup(pmkObjectName, object);
        // Every failure becomes S_FALSE, a null moniker included.
        return FAILED(hr) ? S_FALSE : S_OK;
    }

    HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
        if (!ppunkObject) return E_POINTER;
        *ppunkObject = nullptr;
        CComPtr<IUnknown> object;
        HRESULT hr = Lookup(pmkObjectName, object);
        if (FAILED(hr)) return hr;
        *ppunkObject = object.Detach();
        return S_OK;
    }

    std::vector<std::wstring> List() {
        rk::base::MutexLock lock(m_mutex);
        std::vector<std::wstring> names;
        for (const Entry& e : m_entries) names.push_back(e.name);
        return names;
    }

private:
    std::vector<Entry>::iterator Find(const std::wstring& name) REQUIRES(m_mutex) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->name == name) return it;
        return m_entries.end();
    }

    HRESULT Lookup(IMoniker* pmk, CComPtr<IUnknown>& object) {
        if (!pmk) return E_INVALIDARG;
        std::wstring name;
        HRESULT hr = CItemMoniker::DisplayNameOf(pmk, name);
        if (FAILED(hr)) return hr;
        rk::base::MutexLock lock(m_mutex);
        auto it = Find(name);
        if (it == m_entries.end()) return MK_E_UNAVAILABLE;
        object = it->object;
        return S_OK;
    }

    rk::base::Mutex m_mutex;
    std::vector<Entry> m_entries GUARDED_BY(m_mutex);
    DWORD m_lastCookie GUARDED_BY(m_mutex) = 0;
};

CRunningObjectTable& TheTable() {
    // Never destroyed: entries may still be revoked from static destructors.
    static CRunningObjectTable* table = CRunningObjectTable::Make().Detach();
    // The table keeps the single reference that Detach left unowned, so callers' Release calls do
    // not bring the count to zero as long as they match their AddRef calls.
    return *table;
}

}  // namespace

std::vector<std::wstring> ListRunningObjects() {
    return TheTable().List();
}

}  // namespace rk::com

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** pprot) {
    if (!pprot) return E_POINTER;
    *pprot = &rk::com::TheTable();
    (*pprot)->AddRef();
    return S_OK;
}

// The name is the delimiter followed by the item, so "!" and "Clip" give "!Clip". A null part
// counts as empty.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
    if (!ppmk) return E_POINTER;
    *ppmk = nullptr;
    std::wstring name = lpszDelim ? lpszDelim : L"";
    name += lpszItem ? lpszItem : L"";
    *ppmk = rk::com::CItemMoniker::Make(std::move(name)).Detach();
    return S_OK;
}
