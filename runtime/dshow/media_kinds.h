// Classification of media types by what the runtime's filters accept.
#pragma once

#include "platform/mediatypes.h"

namespace rk::dshow {

// 16-bit (or other integer) PCM in a WAVEFORMATEX.
bool IsPcmAudio(const AM_MEDIA_TYPE& mt);
// RGB32 or RGB24 in a VIDEOINFOHEADER of positive width and non-zero height.
bool IsRgbVideo(const AM_MEDIA_TYPE& mt);
// RGB32, RGB24, I420 or YV12 in a usable VIDEOINFOHEADER.
bool IsDecodableVideoOutput(const AM_MEDIA_TYPE& mt);
// Audio PCM/float or one of the uncompressed video subtypes.
bool IsUncompressed(const AM_MEDIA_TYPE& mt);

}  // namespace rk::dshow
