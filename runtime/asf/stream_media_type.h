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
// - other (command, images, file transfer, binary): majortype = the ASF
//   stream type GUID, subtype GUID_NULL; with type-specific bytes
//   kFormatAsfTypeSpecific and those bytes as the format block, else
//   FORMAT_None and no format block.
// pUnk is always null and all padding bytes are zero, so equal streams give
// byte-identical buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mediatypes.h"
#include "runtime/asf/asf_file.h"

namespace rk::asf {

// The format type of a stream type whose type-specific bytes travel as they
// are stored (this runtime's own value).
inline constexpr GUID kFormatAsfTypeSpecific = {0x6B1E2F3A, 0x0D4C, 0x4E8A, {0x9B, 0x57, 0x72, 0x65, 0x65, 0x6C, 0x6B, 0x6E}};

std::vector<BYTE> MediaTypeFromStream(const StreamProps& stream);

// Re-points pbFormat after the buffer was copied or moved; returns the type.
AM_MEDIA_TYPE* MediaTypeFixup(std::vector<BYTE>& buffer);

// The reverse, for the writer: fills stream.streamType, typeSpecific and (for
// video) avgTimePerFrame and averageBitrate when the type gives them.
// E_INVALIDARG when the type is not audio/WaveFormatEx, video/VideoInfo or
// one of the other ASF stream types as MediaTypeFromStream gives them, or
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

}  // namespace rk::asf
