/*
 * Turns a Windows Media profile into plain ProfileStream records, and describes encoded streams
 * for the ASF codec list. ReadProfile goes through the streams by index and stops at the first
 * failure, leaving those already read in the vector. CodecEntryFor works from the compressed type
 * and bit rate alone, taking display names from the codec table.
 */
#include "runtime/asfwriter/profile_stream.h"

#include <cstddef>
#include <cwchar>

#include "platform/atlbase.h"
#include "runtime/base/codecs.h"
#include "runtime/base/stream_config.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::asfwriter {

namespace {
HRESULT ReadStream(IWMStreamConfig* pConfig, ProfileStream& ps) {
    GUID kind{};
    HRESULT hr = pConfig->GetStreamType(&kind);
    if (FAILED(hr)) return hr;
    // One stream of another kind, such as script, makes the whole profile fail.
    if (kind != WMMEDIATYPE_Video && kind != WMMEDIATYPE_Audio) return E_INVALIDARG;
    ps.video = kind == WMMEDIATYPE_Video;
    if (FAILED(hr = pConfig->GetStreamNumber(&ps.number))) return hr;
    if (FAILED(hr = pConfig->GetBitrate(&ps.bitrate))) return hr;
    if (FAILED(hr = pConfig->GetBufferWindow(&ps.bufferMs))) return hr;

    CComQIPtr<IWMMediaProps> pProps(pConfig);
    if (!pProps) return E_NOINTERFACE;
    base::ConfigMediaType mt;
    if (FAILED(hr = mt.Read(pProps))) return hr;
    // S_FALSE passes the FAILED check, so it is turned into an error here.
    if (hr == S_FALSE) return E_INVALIDARG;
    ps.type = codec::MediaType(mt.Get());
    if (ps.video ? !ps.type.VideoInfo() : !ps.type.Wave()) return E_INVALIDARG;
    // The spacing is optional: without the interface, or with a value of zero or less, the field
    // stays 0.
    if (CComQIPtr<IWMVideoMediaProps> pVideo(pConfig); ps.video && pVideo) {
        LONGLONG spacing = 0;
        if (SUCCEEDED(pVideo->GetMaxKeyFrameSpacing(&spacing)) && spacing > 0) ps.keyFrameSpacing = spacing;
    }
    return S_OK;
}

std::wstring VideoName(const GUID& subtype) {
    const base::CodecEntry* c = base::FindCodec(subtype);
    // An unknown subtype, or one listed under another kind, gets the general name.
    return c && c->kind == base::MediaKind::Video ? c->name : L"Video";
}

std::wstring AudioName(WORD tag) {
    const base::CodecEntry* c = base::FindCodecByTag(base::MediaKind::Audio, tag);
    return c ? c->name : L"Audio";
}
}  // namespace

HRESULT ReadProfile(IWMProfile* pProfile, std::vector<ProfileStream>& streams) {
    if (!pProfile) return E_POINTER;
    streams.clear();
    DWORD count = 0;
    HRESULT hr = pProfile->GetStreamCount(&count);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count; ++i) {
        CComPtr<IWMStreamConfig> pConfig;
        if (FAILED(hr = pProfile->GetStream(i, &pConfig))) return hr;
        // A success code without an object still counts as a failure.
        if (!pConfig) return E_POINTER;
        ProfileStream ps;
        if (FAILED(hr = ReadStream(pConfig, ps))) return hr;
        streams.push_back(std::move(ps));
    }
    return S_OK;
}

asf::CodecEntry CodecEntryFor(const codec::MediaType& compressed, DWORD bitrate) {
    asf::CodecEntry entry;
    wchar_t text[96] = {};
    if (auto vih = compressed.VideoInfo()) {
        entry.type = asf::kCodecVideo;
        entry.name = VideoName(compressed.subtype);
        const DWORD fourcc = vih->bmiHeader.biCompression;
        // Low byte first, so the characters come out in reading order: 0x33564D57 gives W, M, V,
        // 3.
        for (int i = 0; i < 4; ++i) entry.info.push_back(static_cast<std::uint8_t>(fourcc >> (8 * i)));
        // The height's sign only tells the row order, so it is dropped: 1280 by -720 at 2500000
        // gives "1280x720, 2500 kbps".
        std::swprintf(text, 96, L"%ux%u, %u kbps", static_cast<unsigned>(vih->bmiHeader.biWidth),
                      static_cast<unsigned>(vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight
                                                                        : vih->bmiHeader.biHeight),
                      static_cast<unsigned>(bitrate / 1000));
    } else if (auto wfx = compressed.Wave()) {
        entry.type = asf::kCodecAudio;
        entry.name = AudioName(wfx->wFormatTag);
        // Low byte first again: tag 0x0161 is stored as 61 01.
        entry.info = {static_cast<std::uint8_t>(wfx->wFormatTag & 0xFF), static_cast<std::uint8_t>(wfx->wFormatTag >> 8)};
        // Both divisions round down: 128000 bits and 44100 Hz on two channels give "128 kbps, 44
        // kHz, stereo".
        std::swprintf(text, 96, L"%u kbps, %u kHz, %ls", static_cast<unsigned>(bitrate / 1000),
                      static_cast<unsigned>(wfx->nSamplesPerSec / 1000), wfx->nChannels == 1 ? L"mono" : L"stereo");
    }
    entry.description = text;
    return entry;
}

}  // namespace rk::asfwriter
