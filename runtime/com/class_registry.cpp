// The class registry and CoCreateInstance. The map lives in a function-local
// static so that registrations made by static objects of other libraries
// work whatever the order of static initialisation.
#include "runtime/com/class_registry.h"

#include <map>
#include <mutex>
#include <new>

namespace rk::com {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<CLSID, ClassFactoryFn> classes;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

ClassFactoryFn FindClass(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(clsid);
    return it == r.classes.end() ? ClassFactoryFn{} : it->second;
}

}  // namespace

bool RegisterClass(REFCLSID clsid, ClassFactoryFn factory) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto [it, inserted] = r.classes.insert_or_assign(clsid, std::move(factory));
    return inserted;
}

void UnregisterClass(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(clsid);
}

}  // namespace rk::com

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    // The factory runs outside the registry's lock: constructors may create
    // further objects.
    rk::com::ClassFactoryFn factory = rk::com::FindClass(rclsid);
    if (!factory) return REGDB_E_CLASSNOTREG;
    try {
        HRESULT hr = factory(riid, ppv);
        if (FAILED(hr)) *ppv = nullptr;
        return hr;
    } catch (const std::bad_alloc&) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
}
