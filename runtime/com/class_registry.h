// Classes added at run time, next to the fixed class table that
// CoCreateInstance reads (runtime/classes): tests register their fakes here.
#pragma once

#include <functional>

#include "platform/com.h"

namespace rk::com {

// Creates a new object and queries it for riid into *ppv.
using ClassFactoryFn = std::function<HRESULT(REFIID riid, void** ppv)>;
using CreateFn = HRESULT (*)(REFIID riid, void** ppv);

// Registers (or replaces) a class; returns false when clsid was taken.
bool RegisterClass(REFCLSID clsid, ClassFactoryFn factory);
void UnregisterClass(REFCLSID clsid);

// The factory registered for clsid, or an empty one.
ClassFactoryFn FindRegisteredClass(REFCLSID clsid);

// Makes a new T (an Object-derived class with a static Make) and queries it.
template <class T>
HRESULT CreateObject(REFIID riid, void** ppv) {
    return T::Make()->QueryInterface(riid, ppv);
}

// Factory for an Object-derived class with a default constructor.
template <class T>
ClassFactoryFn FactoryFor() {
    return &CreateObject<T>;
}

}  // namespace rk::com
