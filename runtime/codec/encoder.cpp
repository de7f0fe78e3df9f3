#include "runtime/codec/ff_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/codec_params.h"
#include "runtime/codec/picture_scaler.h"

namespace rk::codec::ff {
namespace {

AVCodecID VideoCodecId(const GUID& subtype) { return EncoderIdOf(subtype, rk::base::MediaKind::Video); }

constexpr REFERENCE_TIME kDefaultKeyFrameSpacing = 50000000;  // 5 s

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

HRESULT Encoder::CreateVideo(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                             DWORD bitrate, REFERENCE_TIME keyFrameSpacing, std::unique_ptr<codec::Encoder>& out) {
    VideoEncoderSettings s;
    s.subtype = subtype;
    s.width = width;
    s.height = height;
    s.avgTimePerFrame = avgTimePerFrame;
    s.bitrate = bitrate;
    s.keyFrameSpacing = keyFrameSpacing;
    return CreateVideo(s, out);
}

HRESULT Encoder::CreateAudio(const GUID& subtype, DWORD rate, WORD channels, DWORD bitrate,
                             std::unique_ptr<codec::Encoder>& out) {
    AudioEncoderSettings s;
    s.subtype = subtype;
    s.rate = rate;
    s.channels = channels;
    s.bitrate = bitrate;
    return CreateAudio(s, out);
}

HRESULT Encoder::OpenVideo(const VideoEncoderSettings& s) {
    QuietLogs();
    video_ = true;
    const AVCodecID id = VideoCodecId(s.subtype);
    if (id == AV_CODEC_ID_NONE) return Failure(E_UNSUPPORTED, "Unsupported video encoder", lastError_);
    if (s.width <= 0 || s.height <= 0 || s.width > kMaxDimension || s.height > kMaxDimension || s.width % 2 ||
        s.height % 2 || s.avgTimePerFrame <= 0 || s.bitrate == 0)
        return Failure(E_INVALIDARG, "Invalid video encoder settings", lastError_);
    input_ = s.input.subtype == GUID_NULL ? RgbType(s.width, s.height, 32, s.avgTimePerFrame) : s.input;
    if (!PictureScaler::Supports(input_)) return Failure(E_UNSUPPORTED, "Unsupported input picture format", lastError_);
    HRESULT hr = PictureScaler::Create(Yuv420Type(s.width, s.height, s.avgTimePerFrame), scaler_);
    if (FAILED(hr)) return Failure(hr, "Unsupported picture format", lastError_);

    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return Failure(E_UNSUPPORTED, std::string("No encoder for ") + avcodec_get_name(id), lastError_);
    ctx_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!ctx_ || !packet_) return Failure(E_OUTOFMEMORY, "Out of memory", lastError_);
    avgTimePerFrame_ = s.avgTimePerFrame;
    int num = 0, den = 0;
    av_reduce(&num, &den, s.avgTimePerFrame, 10000000, 1 << 30);
    ctx_->time_base = AVRational{num, den};
    ctx_->framerate = AVRational{den, num};
    ctx_->width = s.width;
    ctx_->height = s.height;
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx_->bit_rate = s.bitrate;
    const REFERENCE_TIME spacing = s.keyFrameSpacing > 0 ? s.keyFrameSpacing : kDefaultKeyFrameSpacing;
    ctx_->gop_size = static_cast<int>(std::clamp<REFERENCE_TIME>(spacing / s.avgTimePerFrame, 1, 600));
    ctx_->max_b_frames = 0;
    ctx_->thread_count = ThreadCount(codec);
    int ret = avcodec_open2(ctx_.get(), codec, nullptr);
    if (ret < 0) return AvFailure(ret, std::string("Cannot open the ") + codec->name + " encoder", lastError_);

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
    compressed_ = MediaType();
    compressed_.majortype = MEDIATYPE_Video;
    compressed_.subtype = s.subtype;
    compressed_.temporalCompression = true;
    compressed_.formattype = FORMAT_VideoInfo;
    std::span<const BYTE> extra;
    if (ctx_->extradata && ctx_->extradata_size > 0) extra = {ctx_->extradata, static_cast<size_t>(ctx_->extradata_size)};
    compressed_.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih}, extra);
    return S_OK;
}

HRESULT Encoder::Send(const BYTE* data, size_t size, REFERENCE_TIME start) {
    if (ended_) return Failure(E_UNEXPECTED, "Sample after the end of stream", lastError_);
    return video_ ? SendVideo(data, size, start) : SendAudio(data, size, start);
}

HRESULT Encoder::Queue(AvPtr<AVFrame> frame) {
    pending_.push_back(std::move(frame));
    return FeedQueued(ctx_.get(), pending_, lastError_);
}

HRESULT Encoder::SendVideo(const BYTE* data, size_t size, REFERENCE_TIME start) {
    PlanePicture pic;
    if (!PictureScaler::Describe(input_, data, size, pic))
        return Failure(E_INVALIDARG, "Picture smaller than its media type says", lastError_);
    if (!clockValid_) {
        clockBase_ = start;
        clockValid_ = true;
    }
    const long long pts = std::llround(static_cast<double>(start - clockBase_) / static_cast<double>(avgTimePerFrame_));
    if (pts <= lastPts_) return S_OK;  // a second picture within one frame interval
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return Failure(E_OUTOFMEMORY, "Out of memory", lastError_);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = ctx_->width;
    frame->height = ctx_->height;
    int ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0) return AvFailure(ret, "Cannot allocate a picture", lastError_);
    HRESULT hr = scaler_->Scale(pic, frame->data, frame->linesize, true, lastError_);
    if (FAILED(hr)) return hr;
    frame->pts = pts;
    lastPts_ = pts;
    return Queue(std::move(frame));
}

HRESULT Encoder::SendEndOfStream() {
    if (ended_) return S_OK;
    if (!video_ && audioBuffer_.size() > audioRead_) {
        const size_t frameBytes = size_t{2} * static_cast<size_t>(ctx_->ch_layout.nb_channels);
        const size_t left = (audioBuffer_.size() - audioRead_) / frameBytes;
        if (left) {
            HRESULT hr = EncodeAudioBlock(audioBuffer_.data() + audioRead_, static_cast<int>(left));
            if (FAILED(hr)) return hr;
        }
        audioBuffer_.clear();
        audioRead_ = 0;
    }
    if (!video_ && clockValid_ && !(ctx_->codec->capabilities & AV_CODEC_CAP_DELAY)) {
        // Such a codec answers each block with the packet of the one before
        // and cannot be flushed: one block of silence brings out the last.
        HRESULT hr = EncodeAudioBlock(nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    ended_ = true;
    return Queue(nullptr);
}

HRESULT Encoder::Receive(Packet& packet) {
    bool ended = false;
    HRESULT hr = PullOne(ctx_.get(), pending_, packet_.get(), ended, lastError_);
    if (hr != S_OK) return hr;
    const AVPacket* p = packet_.get();
    packet.data.assign(p->data, p->data + p->size);
    packet.stream = 0;
    packet.hasTime = p->pts != AV_NOPTS_VALUE;
    packet.start = clockBase_ + (packet.hasTime ? av_rescale_q(p->pts, ctx_->time_base, kHundredNs) : 0);
    packet.duration = p->duration > 0 ? av_rescale_q(p->duration, ctx_->time_base, kHundredNs) : (video_ ? avgTimePerFrame_ : 0);
    packet.keyFrame = video_ ? (p->flags & AV_PKT_FLAG_KEY) != 0 : true;
    av_packet_unref(packet_.get());
    return S_OK;
}

}  // namespace rk::codec::ff
