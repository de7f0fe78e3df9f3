/*
 * Sorts media types by their GUIDs and, in the stricter checks, by their format block as well. The
 * audio checks leave the wave format to the codec layer, while the video check reads its header
 * here.
 */
#include "runtime/dshow/media_kinds.h"

#include <cstring>
#include <algorithm>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/media_type.h"

namespace rk::dshow {
namespace {

// The GUID and size checks come before the copy, so vih is untouched when they fail. A negative
// height passes: 640 by -480 is accepted, 640 by 0 is not.
bool ReadVideoInfo(const AM_MEDIA_TYPE& mt, VIDEOINFOHEADER& vih) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return false;
    if (!mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    // Sizes far beyond any real picture are refused before anyone allocates.
    const LONG w = vih.bmiHeader.biWidth, h = vih.bmiHeader.biHeight;
    return w > 0 && w <= 16384 && h != 0 && h >= -16384 && h <= 16384;
}

bool IsUncompressedVideoSubtype(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_I420 ||
           subtype == MEDIASUBTYPE_YV12;
}

}  // namespace

bool IsPcmAudio(const AM_MEDIA_TYPE& mt) {
    if (mt.subtype != MEDIASUBTYPE_PCM && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT) return false;
    codec::PcmLayout layout;
    return codec::PcmLayoutOf(codec::MediaType(mt), layout);
}

bool IsPcm16Audio(const AM_MEDIA_TYPE& mt) { return codec::IsPcm16(codec::MediaType(mt)); }

bool IsDecodableVideoOutput(const AM_MEDIA_TYPE& mt) {
    VIDEOINFOHEADER vih{};
    return IsUncompressedVideoSubtype(mt.subtype) && ReadVideoInfo(mt, vih);
}

// Looks at GUIDs alone, so a type without a format block can pass.
bool IsUncompressed(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype == MEDIATYPE_Audio) return mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_IEEE_FLOAT;
    if (mt.majortype == MEDIATYPE_Video) return IsUncompressedVideoSubtype(mt.subtype);
    return false;
}

}  // namespace rk::dshow
