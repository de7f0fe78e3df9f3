// The profile a reader reports for an opened file: one stream configuration
// per stream, with its number, name, media type, bit rate, buffer window and
// "_VBRENABLED" property.
//
// Rules for what a file does not state directly:
// - buffer window: the Extended Stream Properties' buffer size; where a file
//   has none, its preroll (at most 60 s), or 3000 ms when that is 0 too;
// - "_VBRENABLED": TRUE when the Extended Stream Properties give an alternate
//   (peak) leaky bucket that differs from the average one, which is how a
//   variable-bit-rate stream records its peak rate and window; FALSE otherwise;
// - bit rate: the Stream Bitrate Properties' value, else the Extended Stream
//   Properties' data rate, else the format's own (audio bytes per second).
#pragma once

#include "platform/atlbase.h"
#include "platform/wmsdk.h"
#include "runtime/asf/asf_file.h"

namespace rk::wmf {

inline constexpr DWORD kDefaultBufferWindowMs = 3000;
inline constexpr DWORD kMaxDefaultBufferWindowMs = 60000;

DWORD StreamBufferWindow(const asf::FileHeader& header, const asf::StreamProps& stream);
bool StreamIsVbr(const asf::StreamProps& stream);
DWORD StreamBitrate(const asf::StreamProps& stream);

HRESULT CreateReaderProfile(const asf::FileHeader& header, CComPtr<IWMProfile>& pProfile);

}  // namespace rk::wmf
