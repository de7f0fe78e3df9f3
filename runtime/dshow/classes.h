// The classes of the filter-graph runtime, as the class table and the
// graph itself create them.
#pragma once

#include "platform/types.h"

namespace rk::dshow {

HRESULT CreateFilterGraph(REFIID riid, void** ppv);
HRESULT CreateAsfReaderFilter(REFIID riid, void** ppv);
HRESULT CreateFileSourceFilter(REFIID riid, void** ppv);
HRESULT CreateDecoderFilter(REFIID riid, void** ppv);
HRESULT CreateColorConverterFilter(REFIID riid, void** ppv);
HRESULT CreateAudioConverterFilter(REFIID riid, void** ppv);
HRESULT CreateAudioRenderer(REFIID riid, void** ppv);
HRESULT CreateVideoRenderer(REFIID riid, void** ppv);

}  // namespace rk::dshow
