// The class registry behind CoCreateInstance. Runtime components register
// their classes with a static ClassRegistration; tests may register fakes.
#pragma once

#include <functional>

#include "platform/com.h"

namespace rk::com {

// Creates a new object and queries it for riid into *ppv.
using ClassFactoryFn = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registers (or replaces) a class; returns false when clsid was taken.
bool RegisterClass(REFCLSID clsid, ClassFactoryFn factory);
void UnregisterClass(REFCLSID clsid);

struct ClassRegistration {
    ClassRegistration(REFCLSID clsid, ClassFactoryFn factory) { RegisterClass(clsid, std::move(factory)); }
};

// Factory for an Object-derived class with a default constructor.
template <class T>
ClassFactoryFn FactoryFor() {
    return [](REFIID riid, void** ppv) -> HRESULT {
        auto p = T::Make();
        return p->QueryInterface(riid, ppv);
    };
}

}  // namespace rk::com
