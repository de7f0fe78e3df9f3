// The classes of the editing runtime, as the class table creates them.
#pragma once

#include "platform/types.h"

namespace rk::des {

HRESULT CreateTimeline(REFIID riid, void** ppv);
HRESULT CreateMediaDet(REFIID riid, void** ppv);
HRESULT CreateRenderEngine(REFIID riid, void** ppv);

}  // namespace rk::des
