/*
 * Converts between stored little-endian stream formats and in-memory media types, in both
 * directions. MediaTypeFromStream parses a stream's bytes into a native structure, appends the
 * extra bytes and has MakeType lay out the final buffer; a format it can't parse falls to a
 * generic type. StreamFromMediaType parses the format block with the same helpers and writes it
 * back through the Append functions, which recompute the size fields.
 */
#include "runtime/asf/stream_media_type.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {
namespace {

constexpr std::size_t kBitmapInfoSize = 40;
constexpr std::size_t kVideoPrefixSize = 11;  // encoded width, height, flags, format data size
// Rounded up to a multiple of 8, so the format block starts at an 8-byte boundary within the
// buffer: a 72-byte record stays at 72, a 73-byte one would give 80.
constexpr std::size_t kFormatOffset = (sizeof(AM_MEDIA_TYPE) + 7) / 8 * 8;

// A picture's height without its sign (negative means top-down); the most
// negative value has no positive counterpart and reads as the largest.
LONG HeightMagnitude(LONG h) {
    if (h == std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::max();
    return h < 0 ? -h : h;
}

template <class T>
void Put(std::vector<BYTE>& buf, std::size_t offset, const T& value) {
    std::memcpy(buf.data() + offset, &value, sizeof value);
}

// Builds the record field by field into a zeroed buffer so that padding
// stays zero and equal types compare equal bytewise.
std::vector<BYTE> MakeType(const GUID& major, const GUID& sub, BOOL bFixed, BOOL bTemporal, ULONG sampleSize,
                           const GUID& formatType, const std::vector<BYTE>& format) {
    std::vector<BYTE> buf(kFormatOffset + format.size(), 0);
    Put(buf, offsetof(AM_MEDIA_TYPE, majortype), major);
    Put(buf, offsetof(AM_MEDIA_TYPE, subtype), sub);
    Put(buf, offsetof(AM_MEDIA_TYPE, bFixedSizeSamples), bFixed);
    Put(buf, offsetof(AM_MEDIA_TYPE, bTemporalCompression), bTemporal);
    Put(buf, offsetof(AM_MEDIA_TYPE, lSampleSize), sampleSize);
    Put(buf, offsetof(AM_MEDIA_TYPE, formattype), formatType);
    Put(buf, offsetof(AM_MEDIA_TYPE, cbFormat), static_cast<ULONG>(format.size()));
    if (!format.empty()) std::memcpy(buf.data() + kFormatOffset, format.data(), format.size());
    // pbFormat can be set only now that the buffer has its final size; returning the vector moves
    // or elides it, which keeps its storage and so the pointer.
    MediaTypeFixup(buf);
    return buf;
}

}  // namespace

// The result points into the buffer's storage, so a resize that reallocates calls for another
// fixup. A buffer shorter than kFormatOffset is left alone and gives null; one with no bytes after
// the record gets a null pbFormat.
AM_MEDIA_TYPE* MediaTypeFixup(std::vector<BYTE>& buffer) {
    if (buffer.size() < kFormatOffset) return nullptr;
    auto* mt = reinterpret_cast<AM_MEDIA_TYPE*>(buffer.data());
    BYTE* format = buffer.size() > kFormatOffset ? buffer.data() + kFormatOffset : nullptr;
    Put(buffer, offsetof(AM_MEDIA_TYPE, pbFormat), format);
    return mt;
}

// On false, wfx may already hold some of the fields, so the outputs count only on true. Bytes
// after the declared extra ones are ignored.
bool ParseWaveFormat(const std::uint8_t* p, std::size_t cb, WAVEFORMATEX& wfx, std::vector<std::uint8_t>& extra) {
    Cursor c(p, cb);
    if (!c.U16(wfx.wFormatTag) || !c.U16(wfx.nChannels) || !c.U32(wfx.nSamplesPerSec) || !c.U32(wfx.nAvgBytesPerSec) ||
        !c.U16(wfx.nBlockAlign) || !c.U16(wfx.wBitsPerSample))
        return false;
    wfx.cbSize = 0;
    extra.clear();
    if (c.Remaining() == 0) return true;  // a bare 16-byte PCM header
    if (!c.U16(wfx.cbSize)) return false;
    return c.Bytes(wfx.cbSize, extra);
}

// The stored size comes from cbExtra, and wfx.cbSize is ignored. It is written even when zero, so
// a 16-byte header read by ParseWaveFormat comes back as 18 bytes.
void AppendWaveFormat(std::vector<std::uint8_t>& out, const WAVEFORMATEX& wfx, const std::uint8_t* pExtra, std::size_t cbExtra) {
    ByteWriter w(out);
    w.U16(wfx.wFormatTag);
    w.U16(wfx.nChannels);
    w.U32(wfx.nSamplesPerSec);
    w.U32(wfx.nAvgBytesPerSec);
    w.U16(wfx.nBlockAlign);
    w.U16(wfx.wBitsPerSample);
    w.U16(static_cast<std::uint16_t>(cbExtra));
    w.Bytes(pExtra, cbExtra);
}

bool ParseBitmapInfo(const std::uint8_t* p, std::size_t cb, BITMAPINFOHEADER& bih, std::vector<std::uint8_t>& extra) {
    Cursor c(p, cb);
    std::uint32_t w = 0, h = 0, xp = 0, yp = 0;
    if (!c.U32(bih.biSize) || !c.U32(w) || !c.U32(h) || !c.U16(bih.biPlanes) || !c.U16(bih.biBitCount) ||
        !c.U32(bih.biCompression) || !c.U32(bih.biSizeImage) || !c.U32(xp) || !c.U32(yp) || !c.U32(bih.biClrUsed) ||
        !c.U32(bih.biClrImportant))
        return false;
    // The fields are read unsigned and cast so that the sign survives: 0xFFFFFF10 becomes -240, a
    // top-down picture.
    bih.biWidth = static_cast<LONG>(w);
    bih.biHeight = static_cast<LONG>(h);
    bih.biXPelsPerMeter = static_cast<LONG>(xp);
    bih.biYPelsPerMeter = static_cast<LONG>(yp);
    // Must come before the subtraction below, which is unsigned: a biSize of 39 would wrap to a
    // huge count and take in all remaining bytes.
    if (bih.biSize < kBitmapInfoSize) return false;
    // Extra bytes: what biSize announces beyond the structure, within the bytes present.
    return c.Bytes(std::min<std::size_t>(bih.biSize - kBitmapInfoSize, c.Remaining()), extra);
}

// biSize is computed from cbExtra, not taken from bih, because a parsed header keeps the announced
// size even when fewer extra bytes were present. With 10 extra bytes it is 50.
void AppendBitmapInfo(std::vector<std::uint8_t>& out, const BITMAPINFOHEADER& bih, const std::uint8_t* pExtra, std::size_t cbExtra) {
    ByteWriter w(out);
    w.U32(static_cast<std::uint32_t>(kBitmapInfoSize + cbExtra));
    w.U32(static_cast<std::uint32_t>(bih.biWidth));
    w.U32(static_cast<std::uint32_t>(bih.biHeight));
    w.U16(bih.biPlanes);
    w.U16(bih.biBitCount);
    w.U32(bih.biCompression);
    w.U32(bih.biSizeImage);
    w.U32(static_cast<std::uint32_t>(bih.biXPelsPerMeter));
    w.U32(static_cast<std::uint32_t>(bih.biYPelsPerMeter));
    w.U32(bih.biClrUsed);
    w.U32(bih.biClrImportant);
    w.Bytes(pExtra, cbExtra);
}

bool ParseVideoTypeSpecific(const std::vector<std::uint8_t>& ts, BITMAPINFOHEADER& bih, std::vector<std::uint8_t>& extra) {
    Cursor c(ts.data(), ts.size());
    std::uint32_t width = 0, height = 0;
    std::uint8_t flags = 0;
    std::uint16_t cbFormat = 0;
    const std::uint8_t* p = nullptr;
    if (!c.U32(width) || !c.U32(height) || !c.U8(flags) || !c.U16(cbFormat)) return false;
    // Width, height and flags are read only to step past them. A format size larger than what is
    // left is cut down: 61 bytes in all with a declared size of 60 leave 50, so 40 for the
    // structure and at most 10 extra.
    if (!c.Span(std::min<std::size_t>(cbFormat, c.Remaining()), p)) return false;
    return ParseBitmapInfo(p, std::min<std::size_t>(cbFormat, ts.size() - kVideoPrefixSize), bih, extra);
}

std::vector<std::uint8_t> MakeVideoTypeSpecific(const BITMAPINFOHEADER& bih, const std::uint8_t* pExtra, std::size_t cbExtra) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(static_cast<std::uint32_t>(bih.biWidth));
    // The encoded height is a magnitude, while the BITMAPINFOHEADER after it keeps its sign: a
    // top-down -240 is stored as 240 here and -240 there.
    w.U32(static_cast<std::uint32_t>(HeightMagnitude(bih.biHeight)));
    w.U8(2);  // reserved flags
    w.U16(static_cast<std::uint16_t>(kBitmapInfoSize + cbExtra));
    AppendBitmapInfo(out, bih, pExtra, cbExtra);
    return out;
}

std::vector<BYTE> MediaTypeFromStream(const StreamProps& stream) {
    std::vector<BYTE> format;
    if (stream.Kind() == StreamKind::Audio) {
        WAVEFORMATEX wfx{};
        std::vector<std::uint8_t> extra;
        if (ParseWaveFormat(stream.typeSpecific.data(), stream.typeSpecific.size(), wfx, extra)) {
            wfx.cbSize = static_cast<WORD>(extra.size());
            format.resize(sizeof(WAVEFORMATEX) + extra.size());
            std::memcpy(format.data(), &wfx, sizeof wfx);
            if (!extra.empty()) std::memcpy(format.data() + sizeof wfx, extra.data(), extra.size());
            return MakeType(MEDIATYPE_Audio, MediaSubtypeFromFourCC(wfx.wFormatTag), TRUE, FALSE, wfx.nBlockAlign,
                            FORMAT_WaveFormatEx, format);
        }
    } else if (stream.Kind() == StreamKind::Video) {
        BITMAPINFOHEADER bih{};
        std::vector<std::uint8_t> extra;
        if (ParseVideoTypeSpecific(stream.typeSpecific, bih, extra)) {
            VIDEOINFOHEADER vih{};
            const LONG height = HeightMagnitude(bih.biHeight);
            vih.rcSource = RECT{0, 0, bih.biWidth, height};
            vih.rcTarget = vih.rcSource;
            vih.dwBitRate = stream.averageBitrate ? stream.averageBitrate : stream.dataBitrate;
            vih.AvgTimePerFrame = static_cast<REFERENCE_TIME>(stream.avgTimePerFrame);
            // ParseBitmapInfo leaves the announced size in biSize, so it is set to the bytes
            // really carried before bih is copied into vih. An announced 60 with 10 extra bytes
            // present gives 50.
            bih.biSize = static_cast<DWORD>(kBitmapInfoSize + extra.size());
            vih.bmiHeader = bih;
            format.resize(sizeof(VIDEOINFOHEADER) + extra.size());
            std::memcpy(format.data(), &vih, sizeof vih);
            if (!extra.empty()) std::memcpy(format.data() + sizeof vih, extra.data(), extra.size());
            return MakeType(MEDIATYPE_Video, MediaSubtypeFromFourCC(bih.biCompression), FALSE, TRUE, 0, FORMAT_VideoInfo,
                            format);
        }
    }
    // Audio or video whose format cannot be read goes without one.
    if (stream.Kind() == StreamKind::Other) format.assign(stream.typeSpecific.begin(), stream.typeSpecific.end());
    return MakeType(stream.streamType, GUID_NULL, FALSE, FALSE, 0, format.empty() ? FORMAT_None : kFormatAsfTypeSpecific,
                    format);
}

// Each E_INVALIDARG return comes before the first write to stream, so a refused type leaves it
// unchanged.
HRESULT StreamFromMediaType(const AM_MEDIA_TYPE& type, StreamProps& stream) {
    if (type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx) {
        // Two bytes less than the structure admits the 16-byte header that ends before cbSize.
        if (!type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX) - 2) return E_INVALIDARG;
        WAVEFORMATEX wfx{};
        std::vector<std::uint8_t> extra;
        if (!ParseWaveFormat(type.pbFormat, type.cbFormat, wfx, extra)) return E_INVALIDARG;
        stream.streamType = kAudioMedia;
        stream.typeSpecific.clear();
        AppendWaveFormat(stream.typeSpecific, wfx, extra.data(), extra.size());
        // Bytes become bits, 16000 giving 128000; a bitrate the caller already set wins.
        if (!stream.averageBitrate) stream.averageBitrate = wfx.nAvgBytesPerSec * 8;
        return S_OK;
    }
    if (type.majortype == MEDIATYPE_Video && type.formattype == FORMAT_VideoInfo) {
        if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
        VIDEOINFOHEADER vih{};
        std::memcpy(&vih, type.pbFormat, sizeof vih);
        BITMAPINFOHEADER bih{};
        std::vector<std::uint8_t> extra;
        // Counts the structure and everything after it, which bounds the extra bytes: a cbFormat
        // 10 above sizeof(VIDEOINFOHEADER) allows at most 10 of them. The size check above keeps
        // the subtraction from wrapping.
        const std::size_t cbBih = type.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader);
        if (!ParseBitmapInfo(type.pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader), cbBih, bih, extra)) return E_INVALIDARG;
        stream.streamType = kVideoMedia;
        stream.typeSpecific = MakeVideoTypeSpecific(bih, extra.data(), extra.size());
        // A zero or negative time counts as not given, and the stream keeps its value.
        if (vih.AvgTimePerFrame > 0) stream.avgTimePerFrame = static_cast<std::uint64_t>(vih.AvgTimePerFrame);
        if (vih.dwBitRate && !stream.averageBitrate) stream.averageBitrate = vih.dwBitRate;
        return S_OK;
    }
    // The audio and video GUIDs are kept out, so the generic form MediaTypeFromStream gives for an
    // unreadable audio or video format can't be turned back into a stream.
    if (type.majortype != kAudioMedia && type.majortype != kVideoMedia && IsKnownStreamType(type.majortype)) {
        if (type.formattype == FORMAT_None && type.cbFormat == 0) {
            stream.typeSpecific.clear();
        } else if (type.formattype == kFormatAsfTypeSpecific && type.pbFormat) {
            stream.typeSpecific.assign(type.pbFormat, type.pbFormat + type.cbFormat);
        } else {
            return E_INVALIDARG;
        }
        stream.streamType = type.majortype;
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace rk::asf
