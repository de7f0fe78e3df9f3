// The registry of classes added at run time.
#include "runtime/com/class_registry.h"

#include <map>

#include "runtime/base/mutex.h"

namespace rk::com {
namespace {

struct Registry {
    rk::base::Mutex mutex;
    std::map<CLSID, ClassFactoryFn> classes GUARDED_BY(mutex);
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
    rk::base::MutexLock lock(r.mutex);
    auto it = r.classes.find(clsid);
    return it == r.classes.end() ? ClassFactoryFn{} : it->second;
}

bool RegisterClass(REFCLSID clsid, ClassFactoryFn factory) {
    Registry& r = TheRegistry();
    rk::base::MutexLock lock(r.mutex);
    auto [it, inserted] = r.classes.insert_or_assign(clsid, std::move(factory));
    return inserted;
}

void UnregisterClass(REFCLSID clsid) {
    Registry& r = TheRegistry();
    rk::base::MutexLock lock(r.mutex);
    r.classes.erase(clsid);
}

}  // namespace rk::com
