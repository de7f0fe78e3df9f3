// The transform filters that intelligent connection may insert, in the order
// it tries them.
#pragma once

#include <span>

#include "platform/types.h"

namespace rk::dshow {

struct TransformEntry {
    CLSID clsid;
    const wchar_t* name;  // base of the name the filter gets in the graph
    HRESULT (*create)(REFIID riid, void** ppv);
};

std::span<const TransformEntry> TransformRegistry();

}  // namespace rk::dshow
