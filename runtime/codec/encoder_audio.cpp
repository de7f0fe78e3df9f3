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
    // Reads channel c of sample i. It goes through memcpy because the caller's bytes need not be
    // aligned for int16_t. In stereo, sample 3 of channel 1 lies at byte (3 * 2 + 1) * 2 = 14.
    auto sample = [&](int i, int c) {
        int16_t v;
        std::memcpy(&v, in + (static_cast<size_t>(i) * channels + c) * 2, 2);
        return v;
    };
    switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
                // Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
                for (int i = 0; i < samples; ++i) out[i] = sample(i, c) / 32768.0f;
            }
            return true;
        case AV_SAMPLE_FMT_FLT: {
            auto* out = reinterpret_cast<float*>(frame->extended_data[0]);
            // Here i counts interleaved values: in stereo, value 5 is sample 2 of channel 1.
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
    m_video = false;
    const AVCodecID id = AudioCodecId(s.subtype);
    if (id == AV_CODEC_ID_NONE) return Failure(E_UNSUPPORTED, "Unsupported audio encoder", m_lastError);
    if (s.rate == 0 || s.rate > static_cast<DWORD>(kMaxRate) || s.channels == 0 || s.channels > 2 || s.bitrate == 0)
        return Failure(E_INVALIDARG, "Invalid audio encoder settings", m_lastError);
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return Failure(E_UNSUPPORTED, std::string("No encoder for ") + avcodec_get_name(id), m_lastError);
    m_ctx.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    if (!m_ctx || !m_packet) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    // The codec's first listed format is taken, and FillSamples converts to it; a format it does
    // not know fails at the first block with sound, not here.
    m_ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    m_ctx->sample_rate = static_cast<int>(s.rate);
    av_channel_layout_default(&m_ctx->ch_layout, s.channels);
    m_ctx->bit_rate = s.bitrate;
    // One tick is one sample, which lets EncodeAudioBlock advance the clock simply by adding
    // sample counts.
    m_ctx->time_base = AVRational{1, static_cast<int>(s.rate)};
    int ret = avcodec_open2(m_ctx.get(), codec, nullptr);
    if (ret < 0) return AvFailure(ret, std::string("Cannot open the ") + codec->name + " encoder", m_lastError);
    // A frame size of 0 means the codec sets no block length, so blocks of 1024 are cut instead.
    m_frameSamples = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;

    WAVEFORMATEX wfx{};
    wfx.wFormatTag = static_cast<WORD>(s.subtype.Data1);
    wfx.nChannels = s.channels;
    wfx.nSamplesPerSec = s.rate;
    wfx.nAvgBytesPerSec = s.bitrate / 8;
    // The block size and the extradata are filled in by avcodec_open2, so the format block can
    // only be built after it.
    wfx.nBlockAlign = static_cast<WORD>(std::clamp(m_ctx->block_align, 0, 0xFFFF));
    wfx.wBitsPerSample = 16;
    std::span<const BYTE> extra;
    if (m_ctx->extradata && m_ctx->extradata_size > 0) extra = {m_ctx->extradata, static_cast<size_t>(m_ctx->extradata_size)};
    wfx.cbSize = static_cast<WORD>(extra.size());
    m_compressed = MediaType();
    m_compressed.majortype = MEDIATYPE_Audio;
    m_compressed.subtype = s.subtype;
    m_compressed.fixedSizeSamples = true;
    m_compressed.sampleSize = wfx.nBlockAlign;
    m_compressed.formattype = FORMAT_WaveFormatEx;
    m_compressed.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    m_input = PcmType(s.rate, s.channels);
    return S_OK;
}

HRESULT Encoder::SendAudio(const BYTE* data, size_t size, REFERENCE_TIME start) {
    if (size && !data) return E_POINTER;
    if (!m_clockValid) {
        m_clockBase = start;
        m_clockValid = true;
        // Decoders swallow the first block they get (FFmpeg's the first two,
        // counting the encoder's priming): a block of silence ahead of the
        // sound keeps its beginning.
        m_nextPts = -m_frameSamples;
        // This block moves m_nextPts from -m_frameSamples to 0, so the first real sample gets pts
        // 0, which Receive turns into a time relative to m_clockBase.
        HRESULT hr = EncodeAudioBlock(nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    const size_t frameBytes = size_t{2} * static_cast<size_t>(m_ctx->ch_layout.nb_channels);
    const size_t blockBytes = frameBytes * static_cast<size_t>(m_frameSamples);
    m_audioBuffer.insert(m_audioBuffer.end(), data, data + size);
    // With 2048-sample stereo blocks, blockBytes is 8192: sending 10000 bytes encodes one block
    // and leaves 1808 for the next call or for SendEndOfStream.
    while (m_audioBuffer.size() - m_audioRead >= blockBytes) {
        HRESULT hr = EncodeAudioBlock(m_audioBuffer.data() + m_audioRead, m_frameSamples);
        // Advanced before the result is checked, so a block that failed is not encoded again by
        // the next call.
        m_audioRead += blockBytes;
        if (FAILED(hr)) return hr;
    }
    // Keep the buffer small: move the unread tail to the front now and then.
    if (m_audioRead > blockBytes * 8 || m_audioRead == m_audioBuffer.size()) {
        // Less than one block is unread after the loop, so the move is short; waiting for more
        // than eight read blocks keeps it rare. m_audioRead is an offset into this buffer and must
        // go back to 0 together with the erase.
        m_audioBuffer.erase(m_audioBuffer.begin(), m_audioBuffer.begin() + static_cast<std::ptrdiff_t>(m_audioRead));
        m_audioRead = 0;
    }
    return S_OK;
}

// Encodes one block stamped with m_nextPts. With `samples` 0 the block is pure silence and `pcm`
// is not read; otherwise `samples` must not exceed m_frameSamples, the size the frame is given
// when the codec needs whole blocks.
HRESULT Encoder::EncodeAudioBlock(const BYTE* pcm, int samples) {
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    const int channels = m_ctx->ch_layout.nb_channels;
    // Codecs that need whole blocks get the last one padded with silence.
    const bool partialOk = m_ctx->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // For a last piece of 500 samples, a codec that takes short blocks gets a frame of 500;
    // another gets a full frame with silence after the 500. The count, format and layout must be
    // set before av_frame_get_buffer, which sizes the planes from them.
    frame->nb_samples = partialOk && samples > 0 ? samples : m_frameSamples;
    frame->format = m_ctx->sample_fmt;
    frame->sample_rate = m_ctx->sample_rate;
    int ret = av_channel_layout_copy(&frame->ch_layout, &m_ctx->ch_layout);
    if (ret >= 0) ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0) return AvFailure(ret, "Cannot allocate audio", m_lastError, AvCall::Allocation);
    // Silence goes in first and the sound over it, so whatever FillSamples does not reach is
    // already padding.
    av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, channels, static_cast<AVSampleFormat>(frame->format));
    if (samples > 0 && !FillSamples(pcm, samples, channels, frame.get()))
        return Failure(E_UNSUPPORTED, "Unsupported encoder sample format", m_lastError);
    frame->pts = m_nextPts;
    // Counts padding as well as sound, so the next block's stamp follows this one without a gap.
    m_nextPts += frame->nb_samples;
    return Queue(std::move(frame));
}

}  // namespace rk::codec::ff
