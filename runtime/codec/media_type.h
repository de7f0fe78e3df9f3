// An owning media type: the AM_MEDIA_TYPE fields plus its format block held
// in a vector, with conversions to and from the platform record and builders
// for the uncompressed types the codecs exchange.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/mediatypes.h"

namespace rk::codec {

class MediaType {
public:
    MediaType();
    // Deep copy of the record and its format block (pUnk is not kept).
    explicit MediaType(const AM_MEDIA_TYPE& mt);

    // Fills `out` with a copy whose format block comes from CoTaskMemAlloc;
    // whatever `out` held before is not freed.
    HRESULT CopyTo(AM_MEDIA_TYPE& out) const;

    bool IsAudio() const { return majortype == MEDIATYPE_Audio; }
    bool IsVideo() const { return majortype == MEDIATYPE_Video; }

    // The format structure when formattype names it and the block holds it
    // whole; copied out, so the block's alignment does not matter.
    std::optional<WAVEFORMATEX> Wave() const;
    std::optional<VIDEOINFOHEADER> VideoInfo() const;
    // The codec bytes after the structure: WAVEFORMATEX's cbSize bytes
    // (clamped to the block) or everything after VIDEOINFOHEADER.
    std::span<const BYTE> Extra() const;

    // Replaces the format block with `head` followed by `extra`.
    void SetFormat(std::span<const BYTE> head, std::span<const BYTE> extra = {});

    friend bool operator==(const MediaType& a, const MediaType& b);

    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    ULONG sampleSize = 0;
    GUID formattype = FORMAT_None;
    std::vector<BYTE> format;
};

// 16-bit (or 8/24/32-bit) interleaved PCM in a WAVEFORMATEX.
MediaType PcmType(DWORD rate, WORD channels, WORD bits = 16);
// Bottom-up RGB DIB, 32 or 24 bits, in a VIDEOINFOHEADER with biSizeImage set.
MediaType RgbType(LONG width, LONG height, WORD bits, REFERENCE_TIME avgTimePerFrame);
// Planar 4:2:0, Y then U then V (I420) or Y then V then U (YV12).
MediaType Yuv420Type(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame, bool yv12 = false);

// Bytes per row of a DIB: rows padded to 4 bytes.
DWORD DibStride(LONG width, WORD bits);
// Bytes of one uncompressed picture of the given subtype (RGB32, RGB24, I420,
// YV12), 0 for anything else.
DWORD ImageSize(const GUID& subtype, LONG width, LONG height);

// The private subtype the demuxer gives a stream whose codec has no FOURCC or
// wave format tag: Data1 holds FFmpeg's codec id, the rest is this pattern.
// The format block is still a VIDEOINFOHEADER or WAVEFORMATEX plus extradata.
GUID AvCodecSubtype(unsigned codecId);
bool IsAvCodecSubtype(const GUID& subtype);

}  // namespace rk::codec
