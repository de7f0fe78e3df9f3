/*
 * Keeps a media type as plain values plus a byte vector holding its format block, and builds the
 * types for PCM sound and for RGB and 4:2:0 pictures. The builders fill a Windows header, derive
 * its sizes and store it through SetFormat; Wave and VideoInfo copy it back out after checking the
 * format type and length. Extra relies on those two to find where the codec's own bytes begin. A
 * separate pair of functions packs a codec id into a GUID and recognises such GUIDs.
 */
#include "runtime/codec/media_type.h"

#include <algorithm>
#include <cstring>


namespace rk::codec {
namespace {

template <class T>
std::optional<T> ReadHead(const std::vector<BYTE>& format) {
    // A block too short for the header yields nothing, so callers never see a partly filled one.
    // Longer blocks are fine: the rest is extradata.
    if (format.size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, format.data(), sizeof(T));
    return value;
}

template <class T>
std::span<const BYTE> AsBytes(const T& value) {
    // The span only refers to `value`, which must outlive it. The builders below pass it straight
    // to SetFormat, which copies the bytes.
    return {reinterpret_cast<const BYTE*>(&value), sizeof(T)};
}

// Written by AvCodecSubtype and compared by IsAvCodecSubtype; both must use the same bytes or
// subtypes built here are no longer recognised.
constexpr BYTE kAvCodecTail[8] = {0x8f, 0x3a, 0x41, 0x56, 0x43, 0x4f, 0x44, 0x45};

}  // namespace

MediaType::MediaType() = default;

MediaType::MediaType(const AM_MEDIA_TYPE& mt)
    : majortype(mt.majortype),
      subtype(mt.subtype),
      fixedSizeSamples(mt.bFixedSizeSamples != FALSE),
      temporalCompression(mt.bTemporalCompression != FALSE),
      sampleSize(mt.lSampleSize),
      formattype(mt.formattype) {
    // The block is copied, so `mt` keeps ownership of its own memory. A null pointer or a zero
    // length leaves `format` empty.
    if (mt.pbFormat && mt.cbFormat) format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
}

std::optional<WAVEFORMATEX> MediaType::Wave() const {
    if (formattype != FORMAT_WaveFormatEx) return std::nullopt;
    return ReadHead<WAVEFORMATEX>(format);
}

std::optional<VIDEOINFOHEADER> MediaType::VideoInfo() const {
    if (formattype != FORMAT_VideoInfo) return std::nullopt;
    return ReadHead<VIDEOINFOHEADER>(format);
}

// The result is a view into `format`, valid only until that is changed or destroyed.
std::span<const BYTE> MediaType::Extra() const {
    std::span<const BYTE> all(format);
    if (auto wave = Wave()) {
        // Wave() succeeded, so the block holds at least the 18-byte header and the subtraction
        // cannot wrap. A cbSize larger than what follows is cut down: with 28 bytes in all and
        // cbSize 22, the result is 10 bytes.
        size_t n = std::min<size_t>(wave->cbSize, all.size() - sizeof(WAVEFORMATEX));
        return all.subspan(sizeof(WAVEFORMATEX), n);
    }
    // This header has no count of extra bytes, so everything after it belongs to them.
    if (VideoInfo()) return all.subspan(sizeof(VIDEOINFOHEADER));
    return {};
}

// `extra` must not be a view of this object's own format, since the assign overwrites or frees
// those bytes before they are read.
void MediaType::SetFormat(std::span<const BYTE> head, std::span<const BYTE> extra) {
    format.assign(head.begin(), head.end());
    format.insert(format.end(), extra.begin(), extra.end());
}

bool operator==(const MediaType& a, const MediaType& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.fixedSizeSamples == b.fixedSizeSamples &&
           a.temporalCompression == b.temporalCompression && a.sampleSize == b.sampleSize &&
           a.formattype == b.formattype && a.format == b.format;
}

MediaType PcmType(DWORD rate, WORD channels, WORD bits) {
    MediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.fixedSizeSamples = true;
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // 16-bit stereo gives 2 * 2 = 4 bytes, and at 44100 Hz the next line makes 176400 bytes per
    // second.
    wfx.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.cbSize = 0;
    mt.sampleSize = wfx.nBlockAlign;
    mt.SetFormat(AsBytes(wfx));
    return mt;
}

namespace {

MediaType UncompressedVideo(const GUID& subtype, DWORD compression, WORD bits, LONG width, LONG height,
                            REFERENCE_TIME avgTimePerFrame) {
    MediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.fixedSizeSamples = true;
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, width, height};
    vih.rcTarget = vih.rcSource;
    vih.AvgTimePerFrame = avgTimePerFrame;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    // The sign of the height is kept here, while ImageSize uses its absolute value.
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    vih.bmiHeader.biCompression = compression;
    vih.bmiHeader.biSizeImage = ImageSize(subtype, width, height);
    // Without a frame time the bit rate stays 0, which also avoids dividing by zero. Otherwise it
    // is capped at the largest DWORD: 320x240 RGB32 at 333333 units a frame is 307200 bytes a
    // picture, or 73728073 bits per second.
    if (avgTimePerFrame > 0) {
        vih.dwBitRate = static_cast<DWORD>(std::min<long double>(
            4294967295.0L, static_cast<long double>(vih.bmiHeader.biSizeImage) * 8 * 10000000 / avgTimePerFrame));
    }
    mt.sampleSize = vih.bmiHeader.biSizeImage;
    mt.SetFormat(AsBytes(vih));
    return mt;
}

}  // namespace

MediaType RgbType(LONG width, LONG height, WORD bits, REFERENCE_TIME avgTimePerFrame) {
    // Any depth other than 24 is treated as 32.
    return UncompressedVideo(bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, BI_RGB, bits == 24 ? 24 : 32,
                             width, height, avgTimePerFrame);
}

MediaType Yuv420Type(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame, bool yv12) {
    return yv12 ? UncompressedVideo(MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12, width, height,
                                    avgTimePerFrame)
                : UncompressedVideo(MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12, width, height,
                                    avgTimePerFrame);
}

DWORD DibStride(LONG width, WORD bits) {
    unsigned long long w = width < 0 ? 0 : static_cast<unsigned long long>(width);
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, and (120 + 31)
    // / 32 * 4 gives 16.
    return static_cast<DWORD>((w * bits + 31) / 32 * 4);
}

DWORD ImageSize(const GUID& subtype, LONG width, LONG height) {
    if (width <= 0 || height == 0) return 0;
    unsigned long long w = static_cast<unsigned long long>(width);
    // Widened before it is negated, because the lowest LONG has no positive counterpart in its own
    // type.
    unsigned long long h = static_cast<unsigned long long>(height < 0 ? -static_cast<long long>(height) : height);
    unsigned long long size = 0;
    // In the 4:2:0 case the chroma sides round up, so odd sizes keep their last column and row:
    // 5x3 takes 15 + 2 * (3 * 2) = 27 bytes. An unknown subtype leaves the size at 0.
    if (subtype == MEDIASUBTYPE_RGB32) size = DibStride(width, 32) * h;
    else if (subtype == MEDIASUBTYPE_RGB24) size = DibStride(width, 24) * h;
    else if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_YV12)
        size = w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
    // A size that does not fit a DWORD becomes 0, the same answer as for bad dimensions, rather
    // than a wrapped small number.
    return size > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(size);
}

GUID AvCodecSubtype(unsigned codecId) {
    GUID g{codecId, 0x4652, 0x4b52, {}};
    std::memcpy(g.Data4, kAvCodecTail, sizeof(kAvCodecTail));
    return g;
}

bool IsAvCodecSubtype(const GUID& subtype) {
    // Data1 carries the codec id and is left out of the test, so a GUID with any id passes.
    return subtype.Data2 == 0x4652 && subtype.Data3 == 0x4b52 &&
           std::memcmp(subtype.Data4, kAvCodecTail, sizeof(kAvCodecTail)) == 0;
}

}  // namespace rk::codec
