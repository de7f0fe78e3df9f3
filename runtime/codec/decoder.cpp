/*
 * Decodes compressed samples through libavcodec into PCM or pictures of a chosen output type. Open
 * builds the codec context and the list of offered types; Send wraps samples as packets in
 * m_pending, which feeds the codec as it has room. Receive pulls decoded frames: pictures are
 * scaled straight into the caller's frame, while audio passes through the formatter and the clock
 * into m_ready. After SendEndOfStream samples are refused until Flush, and Receive hands out what
 * is still held.
 */
#include "runtime/codec/ff_decoder.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/codec/audio_clock.h"
#include "runtime/codec/av_util.h"
#include "runtime/codec/codec_params.h"
#include "runtime/codec/picture_clock.h"
#include "runtime/codec/picture_scaler.h"
#include "runtime/codec/sample_formatter.h"

namespace rk::codec::ff {
namespace {

bool IsPictureType(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_I420 ||
           subtype == MEDIASUBTYPE_YV12;
}

}  // namespace

Decoder::Decoder(Key) {}
Decoder::~Decoder() = default;

HRESULT Decoder::Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error) {
    return Create(MediaType(compressed), out, error);
}

// `out` is assigned only on success. On failure the text is copied out first, because the
// half-opened decoder and its m_lastError go away on return.
HRESULT Decoder::Create(const MediaType& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error) {
    auto d = std::make_unique<Decoder>(Key{});
    HRESULT hr = d->Open(compressed);
    if (FAILED(hr)) {
        if (error) *error = d->LastError();
        return hr;
    }
    out = std::move(d);
    return S_OK;
}

// Looks only for a matching codec and opens nothing, so Create can still fail on a malformed
// format block or an unsupported size.
bool Decoder::CanDecode(const AM_MEDIA_TYPE& compressed) {
    MediaType type(compressed);
    if (!type.IsAudio() && !type.IsVideo()) return false;
    AVCodecID id = CodecIdOf(type);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

HRESULT Decoder::Open(const MediaType& compressed) {
    QuietLogs();
    m_input = compressed;
    if (!m_input.IsAudio() && !m_input.IsVideo()) return Failure(E_UNSUPPORTED, "Not an audio or video type", m_lastError);
    AvParams par(avcodec_parameters_alloc());
    if (!par) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    HRESULT hr = ParamsFromType(m_input, par.get(), m_lastError);
    if (FAILED(hr)) return hr;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return Failure(E_UNSUPPORTED, std::string("No decoder for ") + avcodec_get_name(par->codec_id), m_lastError);
    m_ctx.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    if (!m_ctx || !m_frame) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    int ret = avcodec_parameters_to_context(m_ctx.get(), par.get());
    if (ret < 0) return AvFailure(ret, "Invalid codec parameters", m_lastError, AvCall::Decoding);
    // Packets carry 100-ns times; with this set, the codec reads them, and the skip counts' effect
    // on them, in that unit.
    m_ctx->pkt_timebase = kHundredNs;
    // The thread count has to be set before avcodec_open2, which starts the threads.
    m_ctx->thread_count = DecoderThreads(codec);
    ret = avcodec_open2(m_ctx.get(), codec, nullptr);
    if (ret < 0) return AvFailure(ret, std::string("Cannot open the ") + codec->name + " decoder", m_lastError, AvCall::Decoding);

    if (m_input.IsAudio()) {
        // More than 8 channels are offered as a stereo downmix.
        const int channels = par->ch_layout.nb_channels <= 8 ? par->ch_layout.nb_channels : 2;
        m_outputs.push_back(PcmType(static_cast<DWORD>(par->sample_rate), static_cast<WORD>(channels)));
    } else {
        // A frame time from the file is only a hint; nonsense becomes "unknown".
        const REFERENCE_TIME atpf = m_input.VideoInfo()->AvgTimePerFrame;
        // The upper limit is 10 seconds in 100-ns units: 333333 (about 30 pictures a second) is
        // kept, 100000001 becomes 0.
        m_avgTimePerFrame = atpf > 0 && atpf <= 100000000 ? atpf : 0;
        const LONG w = par->width, h = par->height;
        // Planar 4:2:0 first: what video codecs hold, so pictures reach an
        // encoder without a trip through RGB.
        m_outputs.push_back(Yuv420Type(w, h, m_avgTimePerFrame));
        m_outputs.push_back(Yuv420Type(w, h, m_avgTimePerFrame, true));
        m_outputs.push_back(RgbType(w, h, 32, m_avgTimePerFrame));
        m_outputs.push_back(RgbType(w, h, 24, m_avgTimePerFrame));
        m_pictureClock = std::make_unique<PictureClock>();
    }
    // Choosing the first type also creates the formatter and clock, or the scaler, that Receive
    // relies on, so a caller need not choose one.
    return SetOutputType(m_outputs.front());
}

HRESULT Decoder::SetOutputType(const AM_MEDIA_TYPE& mt) { return SetOutputType(MediaType(mt)); }

HRESULT Decoder::SetOutputType(const MediaType& mt) {
    if (m_input.IsAudio()) {
        auto want = mt.Wave();
        if (!mt.IsAudio() || mt.subtype != MEDIASUBTYPE_PCM || !want || want->wFormatTag != WAVE_FORMAT_PCM ||
            want->wBitsPerSample != 16 || want->nChannels < 1 || want->nChannels > 8 || want->nSamplesPerSec < 1 ||
            want->nSamplesPerSec > static_cast<DWORD>(kMaxRate))
            return Failure(E_UNSUPPORTED, "The decoder offers 16-bit PCM of up to 8 channels", m_lastError);
        // Rebuilt from rate and channel count alone. The formatter and clock are replaced with it,
        // so audio they still held is lost when the type changes midway.
        m_output = PcmType(want->nSamplesPerSec, want->nChannels);
        m_formatter = std::make_unique<SampleFormatter>(want->nSamplesPerSec, want->nChannels);
        m_clock = std::make_unique<AudioClock>(want->nSamplesPerSec);
        return S_OK;
    }
    if (!mt.IsVideo() || !IsPictureType(mt.subtype))
        return Failure(E_UNSUPPORTED, "The decoder offers RGB32, RGB24, I420 or YV12 pictures", m_lastError);
    // Built in a local first: if the type is refused, the previous scaler and output type stay in
    // use together.
    std::unique_ptr<PictureScaler> scaler;
    HRESULT hr = PictureScaler::Create(mt, scaler);
    if (FAILED(hr)) return Failure(hr, "Unsupported picture format", m_lastError);
    m_scaler = std::move(scaler);
    m_output = mt;
    return S_OK;
}

// Copies the data, so the caller's buffer is free on return. `size` must already be checked to fit
// an int with padding; null means that memory ran out.
AvPtr<AVPacket> Decoder::MakePacket(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime) {
    AvPtr<AVPacket> pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(size)) < 0) return nullptr;
    std::memcpy(pkt->data, data, size);
    // A picture's packet tag comes back in its frame's pts (see PictureClock).
    if (m_pictureClock)
        pkt->pts = m_pictureClock->Sent(hasTime ? std::optional<REFERENCE_TIME>(start) : std::nullopt);
    else
        pkt->pts = hasTime ? start : AV_NOPTS_VALUE;
    pkt->dts = AV_NOPTS_VALUE;
    if (keyFrame) pkt->flags |= AV_PKT_FLAG_KEY;
    return pkt;
}

HRESULT Decoder::Queue(AvPtr<AVPacket> pkt) {
    m_pending.push_back(std::move(pkt));
    // A failure returned here may belong to a sample queued earlier, not to the one just added.
    return FeedQueued(m_ctx.get(), m_pending, m_lastError);
}

HRESULT Decoder::Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime) {
    if (m_draining) return Failure(E_UNEXPECTED, "Sample after the end of stream", m_lastError);
    // Empty samples are passed over, because libavcodec takes a packet without data as the end of
    // the stream.
    if (!data || size == 0) return S_OK;
    // av_new_packet takes an int and adds padding behind the data, so the limit lies that much
    // below INT_MAX.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return Failure(E_INVALIDARG, "Sample too large", m_lastError);
    AvPtr<AVPacket> pkt = MakePacket(data, size, start, keyFrame, hasTime);
    if (!pkt) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    return Queue(std::move(pkt));
}

HRESULT Decoder::Send(const Packet& packet) {
    if (m_draining) return Failure(E_UNEXPECTED, "Sample after the end of stream", m_lastError);
    if (packet.data.empty()) return S_OK;
    if (packet.data.size() > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return Failure(E_INVALIDARG, "Sample too large", m_lastError);
    AvPtr<AVPacket> pkt = MakePacket(packet.data.data(), packet.data.size(), packet.start, packet.keyFrame, packet.hasTime);
    if (!pkt) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    if (packet.skipStart || packet.skipEnd) {
        // Layout libavcodec expects: start and end counts (32-bit little
        // endian), then two reason bytes.
        uint8_t* side = av_packet_new_side_data(pkt.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!side) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: a skipStart of 1105 (0x451) is stored as 0x51, 0x04, 0, 0.
            side[i] = static_cast<uint8_t>(packet.skipStart >> (8 * i));
            side[4 + i] = static_cast<uint8_t>(packet.skipEnd >> (8 * i));
        }
        side[8] = side[9] = 0;
    }
    return Queue(std::move(pkt));
}

HRESULT Decoder::SendEndOfStream() {
    if (m_draining) return S_OK;
    m_draining = true;
    // An empty pointer is the end marker. It waits its turn behind samples the codec has not taken
    // yet, and PullOne feeds it later if the codec is full now.
    m_pending.emplace_back();
    return FeedQueued(m_ctx.get(), m_pending, m_lastError);
}

HRESULT Decoder::Receive(Frame& frame) {
    for (;;) {
        if (!m_ready.empty()) {
            frame = std::move(m_ready.front());
            m_ready.pop_front();
            return S_OK;
        }
        // Set by DrainAudio only, so that the formatter and clock are drained once and not on each
        // further call.
        if (m_drained) return S_FALSE;
        bool ended = false;
        HRESULT hr = PullOne(m_ctx.get(), m_pending, m_frame.get(), ended, m_lastError);
        if (hr == S_FALSE) {
            // S_FALSE means "needs input" or "ended". Only ended audio has more to give, from the
            // formatter and clock; the loop then goes round to serve it from m_ready.
            if (!ended || !m_input.IsAudio()) return S_FALSE;
            hr = DrainAudio();
            if (FAILED(hr)) return hr;
            continue;
        }
        if (FAILED(hr)) return hr;
        hr = m_input.IsVideo() ? ConvertPicture(frame) : ConvertAudio();
        // Released before the result is looked at, so the codec's buffers are let go on failure
        // too. Nothing may use m_frame's data after this.
        av_frame_unref(m_frame.get());
        // A frame that cannot be converted (a damaged one of odd size or
        // format) is skipped like a damaged sample.
        if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_INVALID_DATA;
        // Audio goes round again instead: its output, if the clock let go of any, is in m_ready.
        if (hr == S_OK && m_input.IsVideo()) return S_OK;
    }
}

HRESULT Decoder::ConvertPicture(Frame& frame) {
    const AVFrame* f = m_frame.get();
    // Asked before scaling, so that the clock also sees a picture whose conversion then fails.
    const std::optional<REFERENCE_TIME> shown = m_pictureClock->Shown(
        f->pts != AV_NOPTS_VALUE ? std::optional<int64_t>(f->pts) : std::nullopt, m_ctx->has_b_frames);
    PlanePicture pic;
    for (int i = 0; i < 4; ++i) {
        pic.plane[i] = f->data[i];
        pic.stride[i] = f->linesize[i];
    }
    pic.format = f->format;
    pic.width = f->width;
    pic.height = f->height;
    pic.padded = true;
    pic.colorspace = f->colorspace;
    pic.fullRange = f->color_range == AVCOL_RANGE_JPEG;
    HRESULT hr = m_scaler->Scale(pic, frame.data, m_lastError);
    if (FAILED(hr)) return hr;
    // Without a time from the clock, a picture follows the last one by a frame time: after 333333
    // at 333333 per frame it starts at 666666. The first such picture starts at 0.
    const REFERENCE_TIME start = shown ? *shown : (m_lastPicture ? *m_lastPicture + m_avgTimePerFrame : 0);
    const REFERENCE_TIME length = f->pkt_duration > 0 ? f->pkt_duration : m_avgTimePerFrame;
    frame.start = start;
    // At least one unit long, so that stop lies after start even when no duration is known.
    frame.stop = start + (length > 0 ? length : 1);
    frame.keyFrame = f->key_frame != 0;
    frame.samples = 0;
    // Reached only when scaling worked, so a skipped picture does not move the fallback time.
    m_lastPicture = start;
    return S_OK;
}

HRESULT Decoder::ConvertAudio() {
    const AVFrame* f = m_frame.get();
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    Frame out;
    HRESULT hr = m_formatter->Convert(f, out.data, out.samples, m_lastError);
    // No samples is not an error: S_OK goes back with nothing queued, and Receive pulls the next
    // frame.
    if (FAILED(hr) || out.samples == 0) return hr;
    m_clock->Add(std::move(out), pts != AV_NOPTS_VALUE ? std::optional<REFERENCE_TIME>(pts) : std::nullopt, m_ready);
    return S_OK;
}

HRESULT Decoder::DrainAudio() {
    Frame out;
    HRESULT hr = m_formatter->Drain(out.data, out.samples, m_lastError);
    if (FAILED(hr)) return hr;
    // The formatter's remainder has no time of its own, and must reach the clock before Release
    // empties it.
    if (out.samples) m_clock->Add(std::move(out), std::nullopt, m_ready);
    m_clock->Release(m_ready);
    // Set last: if draining fails, the decoder does not count as drained.
    m_drained = true;
    return S_OK;
}

void Decoder::Flush() {
    // This also discards an end marker still waiting, which would otherwise end the stream again
    // after the restart.
    m_pending.clear();
    m_ready.clear();
    if (m_ctx) avcodec_flush_buffers(m_ctx.get());
    // Audio and video each have only their own helpers, hence the null checks. The chosen output
    // type stays in force.
    if (m_formatter) m_formatter->Reset();
    if (m_clock) m_clock->Reset();
    if (m_pictureClock) m_pictureClock->Reset();
    // Untimed pictures count from 0 again until one with a time arrives.
    m_lastPicture.reset();
    m_draining = false;
    m_drained = false;
}

}  // namespace rk::codec::ff
