// What the ASF writer filter takes from a profile: per stream its number,
// kind, the compressed type the profile asks for, bit rate and buffer window.
#pragma once

#include <string>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/asf/asf_file.h"
#include "runtime/codec/media_type.h"

namespace rk::asfwriter {

struct ProfileStream {
    WORD number = 0;
    bool video = false;
    codec::MediaType type;  // compressed, as the profile gives it
    DWORD bitrate = 0;      // bits per second
    DWORD bufferMs = 0;
    REFERENCE_TIME keyFrameSpacing = 0;  // video: the profile's maximum, 0 = the encoder's default
};

// Reads every stream of the profile in its order. E_INVALIDARG for a stream
// that is neither audio nor video or whose type lacks its format block.
HRESULT ReadProfile(IWMProfile* pProfile, std::vector<ProfileStream>& streams);

// The codec list entry for an encoded stream: a display name such as
// "Windows Media Video 8", a short description, and the FOURCC (video) or
// format tag (audio) as the information bytes.
asf::CodecEntry CodecEntryFor(const codec::MediaType& compressed, DWORD bitrate);

}  // namespace rk::asfwriter
