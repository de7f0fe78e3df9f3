#include "runtime/dshow/media_kinds.h"

#include <cstring>
#include <algorithm>

namespace rk::dshow {
namespace {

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
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM) return false;
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2) return false;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof wfx));
    return wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.nChannels > 0 && wfx.nSamplesPerSec > 0 &&
           wfx.wBitsPerSample > 0;
}

bool IsRgbVideo(const AM_MEDIA_TYPE& mt) {
    VIDEOINFOHEADER vih{};
    if (mt.subtype != MEDIASUBTYPE_RGB32 && mt.subtype != MEDIASUBTYPE_RGB24) return false;
    return ReadVideoInfo(mt, vih);
}

bool IsDecodableVideoOutput(const AM_MEDIA_TYPE& mt) {
    VIDEOINFOHEADER vih{};
    return IsUncompressedVideoSubtype(mt.subtype) && ReadVideoInfo(mt, vih);
}

bool IsUncompressed(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype == MEDIATYPE_Audio) return mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_IEEE_FLOAT;
    if (mt.majortype == MEDIATYPE_Video) return IsUncompressedVideoSubtype(mt.subtype);
    return false;
}

}  // namespace rk::dshow
