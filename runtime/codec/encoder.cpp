#include "runtime/codec/ff_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/codec_params.h"
#include "runtime/codec/picture_scaler.h"

namespace rk::codec::ff {
namespace {

AVCodecID VideoCodecId(const GUID& subtype) { return EncoderIdOf(subtype, rk::base::MediaKind::Video); }

constexpr REFERENCE_TIME kDefaultKeyFrameSpacing = 50000000;  // 5 s

using HeldBytes = std::shared_ptr<const std::vector<BYTE>>;

void ReleaseHeld(void* opaque, uint8_t*) { std::unique_ptr<HeldBytes> held(static_cast<HeldBytes*>(opaque)); }

// The frame's planes are `pic`'s own, in `held`: the frame's buffer keeps a
// reference to them until the codec lets the frame go (libavcodec's video
// encoders copy a picture into padded planes of their own or keep the
// frame, and never write to it: the buffer is marked read-only).
HRESULT WrapPicture(AVFrame* frame, const PlanePicture& pic, const HeldBytes& held, std::string& error) {
    auto owner = std::make_unique<HeldBytes>(held);
    frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(held->data()), held->size(), &ReleaseHeld, owner.get(),
                                     AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) return Failure(E_OUTOFMEMORY, "Out of memory", error);
    owner.release();  // the buffer's now, until ReleaseHeld
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = const_cast<uint8_t*>(pic.plane[i]);
        frame->linesize[i] = pic.stride[i];
    }
    return S_OK;
}

// A video stream is encoded in chunks of a few seconds, each by its own
// encoder, which keeps the rate within the tolerance the chunks ask for, or
// as many seconds of the rate as the bits per pixel (0.1 s at least) where
// that is more, and two frames at least. Where pixels get few bits
// (every stock profile) the quantizer's level is coarse and a fresh encoder
// starts far below it: steps of 10 a picture instead of 3 reach it within a
// few pictures; where they get many the level is fine and such steps
// overshoot it. The quantizer may go down to 1: on easy pictures the
// finest step the codec takes by default cannot spend the profile's bits.
constexpr double kFewBitsPerPixel = 0.3;
constexpr int kFastQuantizerSteps = 10;
constexpr int kFinestQuantizer = 1;

void SetRateControl(AVCodecContext& ctx, const VideoEncoderSettings& s) {
    const double rate = static_cast<double>(s.bitrate);
    const double fps = 1e7 / static_cast<double>(s.avgTimePerFrame);
    const double bitsPerPixel = rate / (fps * static_cast<double>(s.width) * static_cast<double>(s.height));
    const double seconds = std::max(static_cast<double>(s.rateTolerance) / 1e7, std::clamp(bitsPerPixel, 0.1, 1.0));
    const double tolerance = std::max(rate * seconds, 2 * rate / fps);
    ctx.bit_rate = s.bitrate;
    ctx.bit_rate_tolerance = static_cast<int>(std::min(tolerance, 1e9));
    if (bitsPerPixel <= kFewBitsPerPixel) ctx.max_qdiff = kFastQuantizerSteps;
    ctx.qmin = kFinestQuantizer;
    // The encoders' own floor, as a Lagrange multiplier.
    av_opt_set_int(&ctx, "lmin", int64_t{kFinestQuantizer} * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
}

}  // namespace

Encoder::Encoder(Key) {}
Encoder::~Encoder() = default;

HRESULT Encoder::CreateVideo(const VideoEncoderSettings& settings, std::unique_ptr<codec::Encoder>& out, std::string* error) {
    auto e = std::make_unique<Encoder>(Key{});
    HRESULT hr = e->OpenVideo(settings);
    if (FAILED(hr)) {
        if (error) *error = e->LastError();
        return hr;
    }
    out = std::move(e);
    return S_OK;
}

HRESULT Encoder::CreateAudio(const AudioEncoderSettings& settings, std::unique_ptr<codec::Encoder>& out, std::string* error) {
    auto e = std::make_unique<Encoder>(Key{});
    HRESULT hr = e->OpenAudio(settings);
    if (FAILED(hr)) {
        if (error) *error = e->LastError();
        return hr;
    }
    out = std::move(e);
    return S_OK;
}

HRESULT Encoder::OpenVideo(const VideoEncoderSettings& s) {
    QuietLogs();
    m_video = true;
    const AVCodecID id = VideoCodecId(s.subtype);
    if (id == AV_CODEC_ID_NONE) return Failure(E_UNSUPPORTED, "Unsupported video encoder", m_lastError);
    if (s.width <= 0 || s.height <= 0 || s.width > kMaxDimension || s.height > kMaxDimension || s.width % 2 ||
        s.height % 2 || s.avgTimePerFrame <= 0 || s.bitrate == 0)
        return Failure(E_INVALIDARG, "Invalid video encoder settings", m_lastError);
    m_input = s.input.subtype == GUID_NULL ? RgbType(s.width, s.height, 32, s.avgTimePerFrame) : s.input;
    if (!PictureScaler::Supports(m_input)) return Failure(E_UNSUPPORTED, "Unsupported input picture format", m_lastError);
    HRESULT hr = PictureScaler::Create(Yuv420Type(s.width, s.height, s.avgTimePerFrame), m_scaler);
    if (FAILED(hr)) return Failure(hr, "Unsupported picture format", m_lastError);
    const auto in = m_input.VideoInfo();  // there: the scaler supports the type
    m_inputIsCoded = in && (m_input.subtype == MEDIASUBTYPE_I420 || m_input.subtype == MEDIASUBTYPE_YV12) &&
                     in->bmiHeader.biWidth == s.width &&
                     (in->bmiHeader.biHeight == s.height || in->bmiHeader.biHeight == -s.height);

    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return Failure(E_UNSUPPORTED, std::string("No encoder for ") + avcodec_get_name(id), m_lastError);
    m_ctx.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    if (!m_ctx || !m_packet) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    m_avgTimePerFrame = s.avgTimePerFrame;
    int num = 0, den = 0;
    av_reduce(&num, &den, s.avgTimePerFrame, 10000000, 1 << 30);
    m_ctx->time_base = AVRational{num, den};
    m_ctx->framerate = AVRational{den, num};
    m_ctx->width = s.width;
    m_ctx->height = s.height;
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    SetRateControl(*m_ctx, s);
    const REFERENCE_TIME spacing = s.keyFrameSpacing > 0 ? s.keyFrameSpacing : kDefaultKeyFrameSpacing;
    m_ctx->gop_size = static_cast<int>(std::clamp<REFERENCE_TIME>(spacing / s.avgTimePerFrame, 1, 600));
    m_ctx->max_b_frames = 0;
    // The chunks are the parallel work; a codec's slice threads would also
    // make the bits depend on the number of threads.
    m_ctx->thread_count = 1;
    int ret = avcodec_open2(m_ctx.get(), codec, nullptr);
    if (ret < 0) return AvFailure(ret, std::string("Cannot open the ") + codec->name + " encoder", m_lastError);

    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, s.width, s.height};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = s.bitrate;
    vih.AvgTimePerFrame = s.avgTimePerFrame;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = s.width;
    vih.bmiHeader.biHeight = s.height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = s.subtype.Data1;
    m_compressed = MediaType();
    m_compressed.majortype = MEDIATYPE_Video;
    m_compressed.subtype = s.subtype;
    m_compressed.temporalCompression = true;
    m_compressed.formattype = FORMAT_VideoInfo;
    std::span<const BYTE> extra;
    if (m_ctx->extradata && m_ctx->extradata_size > 0) extra = {m_ctx->extradata, static_cast<size_t>(m_ctx->extradata_size)};
    m_compressed.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih}, extra);
    return S_OK;
}

HRESULT Encoder::Send(const BYTE* data, size_t size, REFERENCE_TIME start) {
    if (m_ended) return Failure(E_UNEXPECTED, "Sample after the end of stream", m_lastError);
    return m_video ? SendVideo(data, size, start) : SendAudio(data, size, start);
}

HRESULT Encoder::Send(std::shared_ptr<const std::vector<BYTE>> bytes, REFERENCE_TIME start) {
    if (!bytes) return Failure(E_POINTER, "No picture", m_lastError);
    if (m_ended) return Failure(E_UNEXPECTED, "Sample after the end of stream", m_lastError);
    return m_video ? SendVideo(bytes->data(), bytes->size(), start, &bytes)
                   : SendAudio(bytes->data(), bytes->size(), start);
}

HRESULT Encoder::Queue(AvPtr<AVFrame> frame) {
    m_pending.push_back(std::move(frame));
    return FeedQueued(m_ctx.get(), m_pending, m_lastError);
}

HRESULT Encoder::SendVideo(const BYTE* data, size_t size, REFERENCE_TIME start, const HeldBytes* held) {
    PlanePicture pic;
    if (!PictureScaler::Describe(m_input, data, size, pic))
        return Failure(E_INVALIDARG, "Picture smaller than its media type says", m_lastError);
    if (!m_clockValid) {
        m_clockBase = start;
        m_clockValid = true;
    }
    const long long pts = std::llround(static_cast<double>(start - m_clockBase) / static_cast<double>(m_avgTimePerFrame));
    if (pts <= m_lastPts) return S_OK;  // a second picture within one frame interval
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_ctx->width;
    frame->height = m_ctx->height;
    HRESULT hr = S_OK;
    if (held && m_inputIsCoded) {
        hr = WrapPicture(frame.get(), pic, *held, m_lastError);
    } else {
        int ret = av_frame_get_buffer(frame.get(), 0);
        if (ret < 0) return AvFailure(ret, "Cannot allocate a picture", m_lastError, AvCall::Allocation);
        hr = m_scaler->Scale(pic, frame->data, frame->linesize, true, m_lastError);
    }
    if (FAILED(hr)) return hr;
    frame->pts = pts;
    m_lastPts = pts;
    if (m_forceKeyFrame) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        m_forceKeyFrame = false;
    }
    return Queue(std::move(frame));
}

HRESULT Encoder::SendEndOfStream() {
    if (m_ended) return S_OK;
    if (!m_video && m_audioBuffer.size() > m_audioRead) {
        const size_t frameBytes = size_t{2} * static_cast<size_t>(m_ctx->ch_layout.nb_channels);
        const size_t left = (m_audioBuffer.size() - m_audioRead) / frameBytes;
        if (left) {
            HRESULT hr = EncodeAudioBlock(m_audioBuffer.data() + m_audioRead, static_cast<int>(left));
            if (FAILED(hr)) return hr;
        }
        m_audioBuffer.clear();
        m_audioRead = 0;
    }
    if (!m_video && m_clockValid && !(m_ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) {
        // Such a codec answers each block with the packet of the one before
        // and cannot be flushed: one block of silence brings out the last.
        HRESULT hr = EncodeAudioBlock(nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    m_ended = true;
    return Queue(nullptr);
}

HRESULT Encoder::Receive(Packet& packet) {
    bool ended = false;
    HRESULT hr = PullOne(m_ctx.get(), m_pending, m_packet.get(), ended, m_lastError);
    if (hr != S_OK) return hr;
    const AVPacket* p = m_packet.get();
    packet.data.assign(p->data, p->data + p->size);
    packet.stream = 0;
    packet.hasTime = p->pts != AV_NOPTS_VALUE;
    packet.start = m_clockBase + (packet.hasTime ? av_rescale_q(p->pts, m_ctx->time_base, kHundredNs) : 0);
    packet.duration = p->duration > 0 ? av_rescale_q(p->duration, m_ctx->time_base, kHundredNs) : (m_video ? m_avgTimePerFrame : 0);
    packet.keyFrame = m_video ? (p->flags & AV_PKT_FLAG_KEY) != 0 : true;
    av_packet_unref(m_packet.get());
    return S_OK;
}

}  // namespace rk::codec::ff
