// The registry of classes added at run time.
#include "runtime/com/class_registry.h"

#include <map>
#include <mutex>

namespace rk::com {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<CLSID, ClassFactoryFn> classes;
};

Registry& TheRegistry() {
    // Built on first use, so classes can be registered from static initialisers in other files
    // whatever their order.
    static Registry registry;
    return registry;
}

}  // namespace

ClassFactoryFn FindRegisteredClass(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(clsid);
    // Returns a copy made under the lock. The caller runs the factory after the lock is released,
    // so a factory may itself use the registry.
    return it == r.classes.end() ? ClassFactoryFn{} : it->second;
}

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
