/*
 * Holds the constant table of known compressed formats and searches it row by row, by media
 * subtype or by kind and tag. The rows last as long as the program, so callers may keep the
 * pointers and the span.
 */
#include "runtime/base/codecs.h"

#include "platform/mediatypes.h"

namespace rk::base {
namespace {

// WMV3 is the one row that recompression cannot write; it is here so that lookups still recognise
// it.
constexpr CodecEntry kCodecs[] = {
    {MediaKind::Video, MEDIASUBTYPE_WMV1, MAKEFOURCC('W', 'M', 'V', '1'), "wmv1", L"Windows Media Video 7", true},
    {MediaKind::Video, MEDIASUBTYPE_WMV2, MAKEFOURCC('W', 'M', 'V', '2'), "wmv2", L"Windows Media Video 8", true},
    {MediaKind::Video, MEDIASUBTYPE_MP43, MAKEFOURCC('M', 'P', '4', '3'), "msmpeg4v3",
     L"Microsoft MPEG-4 Video Codec V3", true},
    {MediaKind::Video, MEDIASUBTYPE_WMV3, MAKEFOURCC('W', 'M', 'V', '3'), "wmv3", L"Windows Media Video 9", false},
    {MediaKind::Audio, MEDIASUBTYPE_WMAUDIO2, WAVE_FORMAT_WMAUDIO2, "wmav2", L"Windows Media Audio V2", true},
    {MediaKind::Audio, MEDIASUBTYPE_MSAUDIO1, WAVE_FORMAT_MSAUDIO1, "wmav1", L"Windows Media Audio V1", true},
};

}  // namespace

std::span<const CodecEntry> Codecs() { return kCodecs; }

const CodecEntry* FindCodec(const GUID& subtype) {
    for (const CodecEntry& c : kCodecs)
        if (c.subtype == subtype) return &c;
    return nullptr;
}

// The kind must match too, because FOURCCs and audio format tags share the same DWORD field.
const CodecEntry* FindCodecByTag(MediaKind kind, DWORD tag) {
    for (const CodecEntry& c : kCodecs)
        if (c.kind == kind && c.tag == tag) return &c;
    return nullptr;
}

}  // namespace rk::base
