// Conversions between a stream's type-specific bytes and the platform's media
// type byte image, and field-by-field access to the stored format structures.
//
// MediaTypeFromStream gives a buffer holding an AM_MEDIA_TYPE followed by its
// format block, pbFormat pointing into the same buffer (so the buffer must
// not be copied bytewise and then used; use MediaTypeFormat or re-point):
// - audio: MEDIATYPE_Audio, subtype MediaSubtypeFromFourCC(wFormatTag),
//   FORMAT_WaveFormatEx, format = WAVEFORMATEX + cbSize extra bytes,
//   bFixedSizeSamples TRUE, bTemporalCompression FALSE, lSampleSize nBlockAlign;
// - video: MEDIATYPE_Video, subtype MediaSubtypeFromFourCC(biCompression),
//   FORMAT_VideoInfo, format = VIDEOINFOHEADER (rcSource = rcTarget =
//   0,0,biWidth,|biHeight|; dwBitRate = averageBitrate, else dataBitrate;
//   dwBitErrorRate 0; AvgTimePerFrame from Extended Stream Properties, else 0)
//   + the BITMAPINFOHEADER's extra bytes, bFixedSizeSamples FALSE,
//   bTemporalCompression TRUE, lSampleSize 0;
// - other: majortype = the ASF stream type GUID, subtype GUID_NULL,
//   FORMAT_None, no format block.
// pUnk is always null and all padding bytes are zero, so equal streams give
// byte-identical buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mediatypes.h"
#include "runtime/asf/asf_file.h"

namespace asf {

std::vector<BYTE> MediaTypeFromStream(const StreamProps& stream);

// Re-points pbFormat after the buffer was copied or moved; returns the type.
AM_MEDIA_TYPE* MediaTypeFixup(std::vector<BYTE>& buffer);

// The reverse, for the writer: fills stream.streamType, typeSpecific and (for
// video) avgTimePerFrame and averageBitrate when the type gives them.
// E_INVALIDARG when the type is not audio/WaveFormatEx or video/VideoInfo or
// its format block is too short.
HRESULT StreamFromMediaType(const AM_MEDIA_TYPE& type, StreamProps& stream);

// Field-by-field little-endian access. The Parse functions return false
// when the bytes are too short for the structure (or its declared extra bytes).
bool ParseWaveFormat(const std::uint8_t* p, std::size_t cb, WAVEFORMATEX& wfx, std::vector<std::uint8_t>& extra);
void AppendWaveFormat(std::vector<std::uint8_t>& out, const WAVEFORMATEX& wfx, const std::uint8_t* pExtra, std::size_t cbExtra);
bool ParseBitmapInfo(const std::uint8_t* p, std::size_t cb, BITMAPINFOHEADER& bih, std::vector<std::uint8_t>& extra);
void AppendBitmapInfo(std::vector<std::uint8_t>& out, const BITMAPINFOHEADER& bih, const std::uint8_t* pExtra, std::size_t cbExtra);

// Video type-specific data: encoded width/height, flags, format data size, then
// the BITMAPINFOHEADER with its extra bytes.
bool ParseVideoTypeSpecific(const std::vector<std::uint8_t>& ts, BITMAPINFOHEADER& bih, std::vector<std::uint8_t>& extra);
std::vector<std::uint8_t> MakeVideoTypeSpecific(const BITMAPINFOHEADER& bih, const std::uint8_t* pExtra, std::size_t cbExtra);

}  // namespace asf
