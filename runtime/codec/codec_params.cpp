/*
 * Translates between DirectShow media types and FFmpeg's codec parameters in both directions.
 * ParamsFromType finds the codec id through CodecIdOf, then copies the wave or video header and
 * the codec data into the parameters; TypeFromParams builds the header from the parameters. Tags
 * are looked up in the project's codec table first and in FFmpeg's RIFF tables after it. A codec
 * without a usable tag travels as a subtype carrying FFmpeg's own id, which CodecIdOf reads
 * straight back. Picture sizes, rates and channel counts are checked in both directions.
 */
#include "runtime/codec/codec_params.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "runtime/codec/av_util.h"

namespace rk::codec {
namespace {

// av_codec_get_id and av_codec_get_tag take a list of tables ended by a null pointer.
const AVCodecTag* const kVideoTags[] = {avformat_get_riff_video_tags(), nullptr};
const AVCodecTag* const kAudioTags[] = {avformat_get_riff_audio_tags(), nullptr};

constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

bool IsFourCCSubtype(const GUID& g) {
    // Data1 holds the code itself and is left out of the comparison; only the rest of the GUID has
    // to match.
    const GUID pattern = MediaSubtypeFromFourCC(0);
    return g.Data2 == pattern.Data2 && g.Data3 == pattern.Data3 &&
           std::memcmp(g.Data4, pattern.Data4, sizeof g.Data4) == 0;
}

AVCodecID PcmId(WORD tag, WORD bits) {
    if (tag == WAVE_FORMAT_PCM) {
        switch (bits) {
            case 8: return AV_CODEC_ID_PCM_U8;
            case 16: return AV_CODEC_ID_PCM_S16LE;
            case 24: return AV_CODEC_ID_PCM_S24LE;
            case 32: return AV_CODEC_ID_PCM_S32LE;
            default: return AV_CODEC_ID_NONE;
        }
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        if (bits == 32) return AV_CODEC_ID_PCM_F32LE;
        if (bits == 64) return AV_CODEC_ID_PCM_F64LE;
    }
    return AV_CODEC_ID_NONE;
}

// Reverse of PcmId; the sample size is lost here and has to travel in wBitsPerSample.
WORD PcmTag(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
            return WAVE_FORMAT_PCM;
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
            return WAVE_FORMAT_IEEE_FLOAT;
        default:
            return 0;
    }
}

// The format tag of an audio type: the structure's, or for
// WAVE_FORMAT_EXTENSIBLE the first field of its sub-format GUID.
WORD AudioTag(const MediaType& type, const WAVEFORMATEX& wfx) {
    if (wfx.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return wfx.wFormatTag;
    std::span<const BYTE> extra = type.Extra();
    // The extension is 2 bytes of valid bits, 4 of channel mask and a 16-byte GUID: 22 in all,
    // with the GUID at offset 6.
    if (extra.size() < 22) return 0;
    WORD tag = 0;
    std::memcpy(&tag, extra.data() + 6, sizeof tag);
    return tag;
}

AVCodecID AudioId(const MediaType& type) {
    auto wfx = type.Wave();
    if (!wfx) return AV_CODEC_ID_NONE;
    WORD tag = AudioTag(type, *wfx);
    // Without a tag from the header, a subtype whose code fits 16 bits is itself the wave format
    // tag; larger values are FourCCs.
    if (tag == 0 && IsFourCCSubtype(type.subtype) && type.subtype.Data1 <= 0xFFFF)
        tag = static_cast<WORD>(type.subtype.Data1);
    AVCodecID id = PcmId(tag, wfx->wBitsPerSample);
    if (id != AV_CODEC_ID_NONE) return id;
    // PCM with an odd size, such as 12 bits, stops here; the tables below are asked by tag alone
    // and could return a codec of another sample size.
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) return AV_CODEC_ID_NONE;
    if (const rk::base::CodecEntry* c = rk::base::FindCodecByTag(rk::base::MediaKind::Audio, tag)) return CodecIdOf(*c);
    return av_codec_get_id(kAudioTags, tag);
}

AVCodecID VideoId(const MediaType& type) {
    auto vih = type.VideoInfo();
    if (!vih) return AV_CODEC_ID_NONE;
    DWORD fourcc = vih->bmiHeader.biCompression;
    // A FourCC in the subtype wins over biCompression. Values up to 0xFFFF are not taken as
    // FourCCs, and for them the header decides.
    if (IsFourCCSubtype(type.subtype) && type.subtype.Data1 > 0xFFFF) fourcc = type.subtype.Data1;
    if (fourcc == BI_RGB || fourcc == BI_BITFIELDS) return AV_CODEC_ID_NONE;  // uncompressed: nothing to decode
    if (const rk::base::CodecEntry* c = rk::base::FindCodecByTag(rk::base::MediaKind::Video, fourcc))
        return CodecIdOf(*c);
    return av_codec_get_id(kVideoTags, fourcc);
}

HRESULT SetExtradata(AVCodecParameters* par, std::span<const BYTE> extra, std::string& lastError) {
    if (extra.empty()) return S_OK;
    if (extra.size() > kMaxExtradata) return Failure(E_INVALID_DATA, "Codec data too large", lastError);
    // FFmpeg's readers may run past the end of the data, so zeroed padding follows it;
    // extradata_size leaves the padding out. The block is freed along with par.
    par->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return Failure(E_OUTOFMEMORY, "Out of memory", lastError);
    std::memcpy(par->extradata, extra.data(), extra.size());
    par->extradata_size = static_cast<int>(extra.size());
    return S_OK;
}

HRESULT AudioParams(const MediaType& type, AVCodecParameters* par, std::string& lastError) {
    WAVEFORMATEX wfx = *type.Wave();
    if (wfx.nChannels == 0 || wfx.nChannels > kMaxChannels || wfx.nSamplesPerSec == 0 ||
        wfx.nSamplesPerSec > static_cast<DWORD>(kMaxRate))
        return Failure(E_INVALID_DATA, "Invalid audio format", lastError);
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->sample_rate = static_cast<int>(wfx.nSamplesPerSec);
    av_channel_layout_default(&par->ch_layout, wfx.nChannels);
    par->block_align = wfx.nBlockAlign;
    par->bit_rate = static_cast<int64_t>(wfx.nAvgBytesPerSec) * 8;
    par->bits_per_coded_sample = wfx.wBitsPerSample;
    par->codec_tag = wfx.wFormatTag;
    return SetExtradata(par, type.Extra(), lastError);
}

HRESULT VideoParams(const MediaType& type, AVCodecParameters* par, std::string& lastError) {
    VIDEOINFOHEADER vih = *type.VideoInfo();
    LONG width = vih.bmiHeader.biWidth;
    // A negative height marks top-down rows, so -480 counts as 480. The widening keeps the
    // negation of the smallest 32-bit value from overflowing.
    LONG height = vih.bmiHeader.biHeight < 0 ? -static_cast<long long>(vih.bmiHeader.biHeight) : vih.bmiHeader.biHeight;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return Failure(E_INVALID_DATA, "Invalid picture size", lastError);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = width;
    par->height = height;
    par->codec_tag = vih.bmiHeader.biCompression;
    par->bits_per_coded_sample = vih.bmiHeader.biBitCount;
    par->bit_rate = vih.dwBitRate;
    return SetExtradata(par, type.Extra(), lastError);
}

// Saturates instead of wrapping: 70000 becomes 65535, not 4464.
WORD Clamp16(long long v) { return static_cast<WORD>(std::clamp<long long>(v, 0, 0xFFFF)); }

}  // namespace

AVCodecID CodecIdOf(const rk::base::CodecEntry& entry) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(entry.ffmpegName);
    return d ? d->id : AV_CODEC_ID_NONE;
}

AVCodecID EncoderIdOf(const GUID& subtype, rk::base::MediaKind kind) {
    const rk::base::CodecEntry* c = rk::base::FindCodec(subtype);
    return c && c->kind == kind && c->bEncodable ? CodecIdOf(*c) : AV_CODEC_ID_NONE;
}

AVCodecID CodecIdOf(const MediaType& type) {
    // Data1 is an AVCodecID here, not a tag, so it must not reach the tag lookups below.
    if (IsAvCodecSubtype(type.subtype)) return static_cast<AVCodecID>(type.subtype.Data1);
    if (type.IsAudio()) return AudioId(type);
    if (type.IsVideo()) return VideoId(type);
    return AV_CODEC_ID_NONE;
}

HRESULT ParamsFromType(const MediaType& type, AVCodecParameters* par, std::string& lastError) {
    if (type.IsAudio() && !type.Wave()) return Failure(E_INVALID_DATA, "Audio type without a wave format", lastError);
    if (type.IsVideo() && !type.VideoInfo())
        return Failure(E_INVALID_DATA, "Video type without a video info header", lastError);
    AVCodecID id = CodecIdOf(type);
    // An id taken straight from a subtype can be any number; only one that FFmpeg has a descriptor
    // for goes on.
    if (id == AV_CODEC_ID_NONE || !avcodec_descriptor_get(id))
        return Failure(E_UNSUPPORTED, "No decoder for this media type", lastError);
    par->codec_id = id;
    HRESULT hr = type.IsAudio() ? AudioParams(type, par, lastError) : VideoParams(type, par, lastError);
    // The id alone names the codec for these subtypes, so no tag from the header goes along.
    if (IsAvCodecSubtype(type.subtype)) par->codec_tag = 0;
    return hr;
}

HRESULT TypeFromParams(const AVCodecParameters* par, AVRational frameRate, MediaType& type, std::string& lastError) {
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!audio && par->codec_type != AVMEDIA_TYPE_VIDEO) return Failure(E_UNSUPPORTED, "Not audio or video", lastError);
    if (par->extradata_size < 0 || static_cast<size_t>(par->extradata_size) > kMaxExtradata)
        return Failure(E_INVALID_DATA, "Codec data too large", lastError);
    std::span<const BYTE> extra;
    if (par->extradata) extra = {par->extradata, static_cast<size_t>(par->extradata_size)};

    // A tag of ours only when the RIFF tables map it back to the same codec.
    const AVCodecTag* const* tags = audio ? kAudioTags : kVideoTags;
    unsigned tag = av_codec_get_tag(tags, par->codec_id);
    if (tag != 0 && av_codec_get_id(tags, tag) != par->codec_id) tag = 0;
    // The integer PCM sizes share one tag, which maps back to a single codec, so the others lose
    // it above and get it again here.
    if (audio && tag == 0) tag = PcmTag(par->codec_id);

    // From here on the caller's type is overwritten, so a later failure leaves it changed but
    // incomplete.
    type = MediaType();
    type.majortype = audio ? MEDIATYPE_Audio : MEDIATYPE_Video;
    type.subtype = tag ? MediaSubtypeFromFourCC(tag) : AvCodecSubtype(static_cast<unsigned>(par->codec_id));
    if (audio) {
        const int channels = par->ch_layout.nb_channels;
        if (channels <= 0 || channels > kMaxChannels || par->sample_rate <= 0 || par->sample_rate > kMaxRate)
            return Failure(E_INVALID_DATA, "Invalid audio format", lastError);
        // Keeps header and codec data together within 65535 bytes, so that the cast to the 16-bit
        // cbSize loses nothing.
        if (extra.size() > 0xFFFF - sizeof(WAVEFORMATEX)) return Failure(E_INVALID_DATA, "Codec data too large", lastError);
        // 0 for codecs whose samples have no fixed size; the fields below then fall back on the
        // values in par.
        const int bits = av_get_bits_per_sample(par->codec_id);
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = static_cast<WORD>(tag);
        wfx.nChannels = static_cast<WORD>(channels);
        wfx.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
        wfx.wBitsPerSample = Clamp16(bits ? bits : par->bits_per_coded_sample);
        // 16-bit stereo without a given alignment makes 2 * 16 / 8 = 4 bytes.
        wfx.nBlockAlign = Clamp16(par->block_align ? par->block_align : (bits ? channels * bits / 8 : 0));
        // 44100 Hz 16-bit stereo gives 176400 bytes per second; a compressed stream of 128000 bits
        // per second gives 16000. The product is taken in 64 bits and then clamped to what a DWORD
        // holds.
        wfx.nAvgBytesPerSec = static_cast<DWORD>(std::clamp<int64_t>(
            bits ? int64_t{par->sample_rate} * channels * bits / 8 : par->bit_rate / 8, 0, 0xFFFFFFFF));
        wfx.cbSize = static_cast<WORD>(extra.size());
        type.formattype = FORMAT_WaveFormatEx;
        type.fixedSizeSamples = bits != 0;
        type.sampleSize = bits ? wfx.nBlockAlign : 0;
        type.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
        return S_OK;
    }
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxDimension || par->height > kMaxDimension)
        return Failure(E_INVALID_DATA, "Invalid picture size", lastError);
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, par->width, par->height};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = static_cast<DWORD>(std::clamp<int64_t>(par->bit_rate, 0, 0xFFFFFFFF));
    // 30000/1001 frames per second become 333667 units of 100 ns; an unknown rate leaves 0.
    if (frameRate.num > 0 && frameRate.den > 0)
        vih.AvgTimePerFrame = av_rescale(10000000, frameRate.den, frameRate.num);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = par->width;
    vih.bmiHeader.biHeight = par->height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = static_cast<WORD>(std::clamp(par->bits_per_coded_sample, 0, 64));
    if (vih.bmiHeader.biBitCount == 0) vih.bmiHeader.biBitCount = 24;
    // 0 when the codec travels by its FFmpeg id in the subtype.
    vih.bmiHeader.biCompression = tag;
    type.formattype = FORMAT_VideoInfo;
    type.temporalCompression = true;
    type.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih}, extra);
    return S_OK;
}

}  // namespace rk::codec
