// Class identifiers of the runtime's own filters, which the graph inserts or
// picks by itself (the stock classes are in platform/dshow.h).
#pragma once

#include "platform/types.h"

namespace rk::dshow {

inline constexpr CLSID CLSID_RkFileSource = RK_GUID(0x1300);      // libavformat containers
inline constexpr CLSID CLSID_RkDecoder = RK_GUID(0x1301);         // compressed audio/video
inline constexpr CLSID CLSID_RkColorConverter = RK_GUID(0x1302);  // uncompressed video formats
inline constexpr CLSID CLSID_RkAudioConverter = RK_GUID(0x1303);  // PCM rate/channels

}  // namespace rk::dshow
