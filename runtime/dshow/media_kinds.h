// Classification of media types by what the runtime's filters accept.
#pragma once

#include "platform/mediatypes.h"

namespace rk::dshow {

// Interleaved PCM of a layout the audio converter takes (integer or float,
// plain or extensible wave format).
bool IsPcmAudio(const AM_MEDIA_TYPE& mt);
// 16-bit PCM of 1 to 8 channels: what the audio renderer and the editing
// groups take.
bool IsPcm16Audio(const AM_MEDIA_TYPE& mt);
// RGB32, RGB24, I420 or YV12 in a usable VIDEOINFOHEADER.
bool IsDecodableVideoOutput(const AM_MEDIA_TYPE& mt);
// Audio PCM/float or one of the uncompressed video subtypes.
bool IsUncompressed(const AM_MEDIA_TYPE& mt);

}  // namespace rk::dshow
