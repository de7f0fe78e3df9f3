// The audio half of Encoder: PCM of any length cut into the codec's blocks.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/codec_params.h"
#include "runtime/codec/ff_encoder.h"

namespace rk::codec::ff {
namespace {

AVCodecID AudioCodecId(const GUID& subtype) { return EncoderIdOf(subtype, rk::base::MediaKind::Audio); }

// 16-bit interleaved PCM into the codec's sample format.
bool FillSamples(const BYTE* pcm, int samples, int channels, AVFrame* frame) {
    const auto* in = reinterpret_cast<const BYTE*>(pcm);
    auto sample = [&](int i, int c) {
        int16_t v;
        std::memcpy(&v, in + (static_cast<size_t>(i) * channels + c) * 2, 2);
        return v;
    };
    switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
                for (int i = 0; i < samples; ++i) out[i] = sample(i, c) / 32768.0f;
            }
            return true;
        case AV_SAMPLE_FMT_FLT: {
            auto* out = reinterpret_cast<float*>(frame->extended_data[0]);
            for (int i = 0; i < samples * channels; ++i) out[i] = sample(i / channels, i % channels) / 32768.0f;
            return true;
        }
        case AV_SAMPLE_FMT_S16:
            std::memcpy(frame->extended_data[0], pcm, static_cast<size_t>(samples) * channels * 2);
            return true;
        case AV_SAMPLE_FMT_S16P:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<int16_t*>(frame->extended_data[c]);
                for (int i = 0; i < samples; ++i) out[i] = sample(i, c);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT Encoder::OpenAudio(const AudioEncoderSettings& s) {
    QuietLogs();
    video_ = false;
    const AVCodecID id = AudioCodecId(s.subtype);
    if (id == AV_CODEC_ID_NONE) return Failure(E_UNSUPPORTED, "Unsupported audio encoder", lastError_);
    if (s.rate == 0 || s.rate > static_cast<DWORD>(kMaxRate) || s.channels == 0 || s.channels > 2 || s.bitrate == 0)
        return Failure(E_INVALIDARG, "Invalid audio encoder settings", lastError_);
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return Failure(E_UNSUPPORTED, std::string("No encoder for ") + avcodec_get_name(id), lastError_);
    ctx_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!ctx_ || !packet_) return Failure(E_OUTOFMEMORY, "Out of memory", lastError_);
    ctx_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx_->sample_rate = static_cast<int>(s.rate);
    av_channel_layout_default(&ctx_->ch_layout, s.channels);
    ctx_->bit_rate = s.bitrate;
    ctx_->time_base = AVRational{1, static_cast<int>(s.rate)};
    int ret = avcodec_open2(ctx_.get(), codec, nullptr);
    if (ret < 0) return AvFailure(ret, std::string("Cannot open the ") + codec->name + " encoder", lastError_);
    frameSamples_ = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;

    WAVEFORMATEX wfx{};
    wfx.wFormatTag = static_cast<WORD>(s.subtype.Data1);
    wfx.nChannels = s.channels;
    wfx.nSamplesPerSec = s.rate;
    wfx.nAvgBytesPerSec = s.bitrate / 8;
    wfx.nBlockAlign = static_cast<WORD>(std::clamp(ctx_->block_align, 0, 0xFFFF));
    wfx.wBitsPerSample = 16;
    std::span<const BYTE> extra;
    if (ctx_->extradata && ctx_->extradata_size > 0) extra = {ctx_->extradata, static_cast<size_t>(ctx_->extradata_size)};
    wfx.cbSize = static_cast<WORD>(extra.size());
    compressed_ = MediaType();
    compressed_.majortype = MEDIATYPE_Audio;
    compressed_.subtype = s.subtype;
    compressed_.fixedSizeSamples = true;
    compressed_.sampleSize = wfx.nBlockAlign;
    compressed_.formattype = FORMAT_WaveFormatEx;
    compressed_.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    input_ = PcmType(s.rate, s.channels);
    return S_OK;
}

HRESULT Encoder::SendAudio(const BYTE* data, size_t size, REFERENCE_TIME start) {
    if (size && !data) return E_POINTER;
    if (!clockValid_) {
        clockBase_ = start;
        clockValid_ = true;
        // Decoders swallow the first block they get (FFmpeg's the first two,
        // counting the encoder's priming): a block of silence ahead of the
        // sound keeps its beginning.
        nextPts_ = -frameSamples_;
        HRESULT hr = EncodeAudioBlock(nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    const size_t frameBytes = size_t{2} * static_cast<size_t>(ctx_->ch_layout.nb_channels);
    const size_t blockBytes = frameBytes * static_cast<size_t>(frameSamples_);
    audioBuffer_.insert(audioBuffer_.end(), data, data + size);
    while (audioBuffer_.size() - audioRead_ >= blockBytes) {
        HRESULT hr = EncodeAudioBlock(audioBuffer_.data() + audioRead_, frameSamples_);
        audioRead_ += blockBytes;
        if (FAILED(hr)) return hr;
    }
    // Keep the buffer small: move the unread tail to the front now and then.
    if (audioRead_ > blockBytes * 8 || audioRead_ == audioBuffer_.size()) {
        audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioRead_));
        audioRead_ = 0;
    }
    return S_OK;
}

HRESULT Encoder::EncodeAudioBlock(const BYTE* pcm, int samples) {
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return Failure(E_OUTOFMEMORY, "Out of memory", lastError_);
    const int channels = ctx_->ch_layout.nb_channels;
    // Codecs that need whole blocks get the last one padded with silence.
    const bool partialOk = ctx_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    frame->nb_samples = partialOk && samples > 0 ? samples : frameSamples_;
    frame->format = ctx_->sample_fmt;
    frame->sample_rate = ctx_->sample_rate;
    int ret = av_channel_layout_copy(&frame->ch_layout, &ctx_->ch_layout);
    if (ret >= 0) ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0) return AvFailure(ret, "Cannot allocate audio", lastError_);
    av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, channels, static_cast<AVSampleFormat>(frame->format));
    if (samples > 0 && !FillSamples(pcm, samples, channels, frame.get()))
        return Failure(E_UNSUPPORTED, "Unsupported encoder sample format", lastError_);
    frame->pts = nextPts_;
    nextPts_ += frame->nb_samples;
    return Queue(std::move(frame));
}

}  // namespace rk::codec::ff
