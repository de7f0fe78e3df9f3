/*
 * Puts the pin's pictures on a constant frame rate, converts them where needed and encodes them in
 * chunks. Queue holds one picture back, because its slots are known only when the next one's start
 * arrives; QueueEnd releases the last. These run on the caller's thread, while Convert and Encode
 * run on the pipeline's threads. Create sets up the encoder, the timing and any converter that a
 * run relies on.
 */
#include "runtime/asfwriter/video_stream_encoder.h"

#include <thread>

#include "runtime/asfwriter/held_picture.h"
#include "runtime/base/thread_budget.h"

namespace rk::asfwriter {

HRESULT VideoStreamEncoder::Create(const ProfileStream& ps, const codec::MediaType& input,
                                   std::unique_ptr<StreamEncoder>& out, std::string& error) {
    auto self = std::make_unique<VideoStreamEncoder>();
    auto vih = ps.type.VideoInfo();
    auto in = input.VideoInfo();
    if (!vih || !in) return VFW_E_INVALIDMEDIATYPE;
    codec::VideoEncoderSettings s;
    s.subtype = ps.type.subtype;
    s.width = vih->bmiHeader.biWidth;
    s.height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    s.avgTimePerFrame = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : in->AvgTimePerFrame;
    // The profile's frame time comes first, then the input's; 333333 units of 100 ns are about 30
    // frames a second.
    if (s.avgTimePerFrame <= 0) s.avgTimePerFrame = 333333;
    s.bitrate = ps.bitrate ? ps.bitrate : vih->dwBitRate;
    s.keyFrameSpacing = ps.keyFrameSpacing;
    s.input = input;
    // I420 of the profile's size goes to the encoder as it is, with either sign of height.
    // Anything else is converted: 1920x1080 input for a 1280x720 profile, for example.
    const bool ready = input.subtype == MEDIASUBTYPE_I420 && in->bmiHeader.biWidth == s.width &&
                       (in->bmiHeader.biHeight == s.height || in->bmiHeader.biHeight == -s.height);
    if (!ready) {
        s.input = codec::Yuv420Type(s.width, s.height, s.avgTimePerFrame);
        HRESULT hr = codec::VideoConverter::Create(input, s.input, self->m_picture);
        if (FAILED(hr)) {
            error = "the pictures cannot be converted to the profile's size";
            return hr;
        }
        self->m_convertedPool = rk::base::MakePicturePool(codec::ImageSize(MEDIASUBTYPE_I420, s.width, s.height));
    }
    self->m_timing = FrameTiming(s.avgTimePerFrame);
    self->m_settings = s;
    HRESULT hr = codec::Encoder::CreateVideo(s, self->m_encoder);
    if (FAILED(hr)) {
        // Creation can fail before there is an encoder to ask for its error text.
        error = self->m_encoder ? self->m_encoder->LastError() : "the profile's codec cannot be set up";
        return hr;
    }
    out = std::move(self);
    return S_OK;
}

void VideoStreamEncoder::Reset() {
    // The frame time is kept, but slots count from 0 again.
    m_timing = FrameTiming(m_timing.Frame());
    m_held.reset();
    m_nextStart = 0;
}

// The held picture goes out for its slots (or is dropped before any
// conversion); the new one waits for the next picture's time.
HRESULT VideoStreamEncoder::Queue(IMediaSample* pSample) {
    Item item;
    item.sample = pSample;
    item.hasTime = SUCCEEDED(pSample->GetTime(&item.start, &item.stop));
    if (!item.hasTime) {
        // A picture without a time starts where the one before it ended, the first at 0, and lasts
        // one frame.
        item.start = m_nextStart;
        item.stop = m_nextStart + m_timing.Frame();
    } else if (item.stop <= item.start) {
        // An empty or reversed interval becomes one frame long, since the stop decides the last
        // picture's slots and where an untimed successor starts.
        item.stop = item.start + m_timing.Frame();
    }
    m_nextStart = item.stop;
    if (m_held) {
        // With 400000 a frame and a first picture at 0, a next start of 900000 gives the held one
        // slots 0 and 1. If another then starts at 950000, the picture at 900000 gets no slot and
        // is dropped.
        HRESULT hr = PushHeld(m_timing.Until(item.start));
        if (FAILED(hr)) return hr;
    }
    m_held = std::move(item);
    return S_OK;
}

HRESULT VideoStreamEncoder::PushHeld(FrameTiming::Slots slots) {
    Item held = std::move(*m_held);
    // Emptied before the push, so a failed push leaves nothing to be sent twice.
    m_held.reset();
    if (slots.count == 0) return S_OK;
    // The picture's own time is replaced by its slot's, which Encode divides by the frame time to
    // get the slot number back.
    held.start = m_timing.SlotTime(slots.first);
    held.repeat = slots.count;
    held.hasTime = true;
    return Push(std::move(held));
}

HRESULT VideoStreamEncoder::QueueEnd() {
    if (m_held) {
        HRESULT hr = PushHeld(m_timing.Last(m_held->stop));
        if (FAILED(hr)) return hr;
    }
    // The end has to follow the last held picture into the queue.
    return EncodingPipeline::QueueEnd();
}

HRESULT VideoStreamEncoder::Convert(Item& in, Item& out, std::string& error) {
    out.data = m_convertedPool->Take();
    // The stop time is left out, as Encode uses only the start and the repeat count.
    out.start = in.start;
    out.repeat = in.repeat;
    out.hasTime = in.hasTime;
    std::span<const BYTE> bytes = in.Bytes();
    HRESULT hr = m_picture->Convert(bytes.data(), bytes.size(), out.data);
    if (FAILED(hr)) error = m_picture->LastError();
    return hr;
}

HRESULT VideoStreamEncoder::BeginEncoding(std::string&) {
    // A sink failure is the muxer's to explain.
    auto sink = [this](codec::Packet&& packet) { return HandOver(std::move(packet), m_sinkError); };
    // A new one for each run, so no chunk of an earlier run is carried over.
    m_chunked = std::make_unique<ChunkedVideoEncoder>(
        m_settings, m_encoder->CompressedType(),
        ChunkedVideoEncoder::PlanFor(m_settings, base::Budget().chunkWorkers), sink);
    return S_OK;
}

HRESULT VideoStreamEncoder::Encode(Item& item, std::string& error) {
    // Text left by an earlier item would otherwise be taken for this item's failure.
    m_sinkError.clear();
    if (item.end) {
        HRESULT hr = m_chunked->Finish();
        if (FAILED(hr)) error = m_sinkError.empty() ? m_chunked->LastError() : m_sinkError;
        return hr;
    }
    // Chunks hold pictures a while: a converted one is moved there (and
    // goes back to the converter's pool after), the pin's as HoldPicture says.
    rk::base::SharedBytes picture = item.data.empty() ? HoldPicture(std::move(item.sample))
                                                      : rk::base::Share(std::move(item.data), m_convertedPool);
    // A repeated picture is encoded again at each of its slots.
    const long long first = item.start / m_timing.Frame();
    HRESULT hr = S_OK;
    // A start of 800000 at 400000 a frame with repeat 2 fills slots 2 and 3, both sharing the same
    // bytes. The first failure ends the loop.
    for (long long r = 0; r < item.repeat && SUCCEEDED(hr); ++r) hr = m_chunked->Put(first + r, picture);
    if (FAILED(hr)) error = m_sinkError.empty() ? m_chunked->LastError() : m_sinkError;
    return hr;
}

}  // namespace rk::asfwriter
