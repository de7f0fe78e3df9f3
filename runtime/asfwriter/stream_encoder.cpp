#include "runtime/asfwriter/stream_encoder.h"

#include "platform/dshow.h"
#include "runtime/asfwriter/held_picture.h"
#include "runtime/base/worker_cores.h"
#include "runtime/dshow/base/media_sample.h"

namespace rk::asfwriter {

HRESULT StreamEncoder::Create(const ProfileStream& ps, const codec::MediaType& input,
                              std::unique_ptr<StreamEncoder>& out, std::string& error) {
    auto self = std::make_unique<StreamEncoder>(ps);
    HRESULT hr = S_OK;
    if (ps.video) {
        auto vih = ps.type.VideoInfo();
        auto in = input.VideoInfo();
        if (!vih || !in) return VFW_E_INVALIDMEDIATYPE;
        codec::VideoEncoderSettings s;
        s.subtype = ps.type.subtype;
        s.width = vih->bmiHeader.biWidth;
        s.height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
        s.avgTimePerFrame = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : in->AvgTimePerFrame;
        if (s.avgTimePerFrame <= 0) s.avgTimePerFrame = 333333;
        s.bitrate = ps.bitrate ? ps.bitrate : vih->dwBitRate;
        s.keyFrameSpacing = ps.keyFrameSpacing;
        s.input = input;
        const bool ready = input.subtype == MEDIASUBTYPE_I420 && in->bmiHeader.biWidth == s.width &&
                           (in->bmiHeader.biHeight == s.height || in->bmiHeader.biHeight == -s.height);
        if (!ready) {
            s.input = codec::Yuv420Type(s.width, s.height, s.avgTimePerFrame);
            hr = codec::VideoConverter::Create(input, s.input, self->m_picture);
            if (FAILED(hr)) {
                error = "the pictures cannot be converted to the profile's size";
                return hr;
            }
            self->m_convertedPool = rk::base::MakePicturePool(codec::ImageSize(MEDIASUBTYPE_I420, s.width, s.height));
        }
        self->m_timing = FrameTiming(s.avgTimePerFrame);
        self->m_videoSettings = s;
        hr = codec::Encoder::CreateVideo(s, self->m_encoder);
    } else {
        auto wfx = ps.type.Wave();
        auto in = input.Wave();
        if (!wfx || !in || in->wBitsPerSample != 16 || in->nChannels == 0) return VFW_E_INVALIDMEDIATYPE;
        codec::AudioEncoderSettings s;
        s.subtype = ps.type.subtype;
        s.rate = wfx->nSamplesPerSec;
        s.channels = wfx->nChannels;
        s.bitrate = ps.bitrate ? ps.bitrate : wfx->nAvgBytesPerSec * 8;
        hr = codec::Encoder::CreateAudio(s, self->m_encoder);
        if (SUCCEEDED(hr) && (in->nSamplesPerSec != s.rate || in->nChannels != s.channels))
            hr = codec::AudioConverter::Create(in->nSamplesPerSec, in->nChannels, s.rate, s.channels,
                                               self->m_converter);
    }
    if (FAILED(hr)) {
        error = self->m_encoder ? self->m_encoder->LastError() : "the profile's codec cannot be set up";
        return hr;
    }
    out = std::move(self);
    return S_OK;
}

StreamEncoder::~StreamEncoder() { Stop(); }

HRESULT StreamEncoder::Start(Muxer* muxer, size_t index, std::function<void(HRESULT, const std::string&)> onEnd,
                             std::string& error) {
    Stop();
    m_muxer = muxer;
    m_index = index;
    m_onEnd = std::move(onEnd);
    m_input = std::make_unique<ItemQueue>(kMaxQueued, kMaxQueued / 2, kMaxQueued / 2);
    m_pictures = std::make_unique<ItemQueue>(4, 2, 2);
    m_timing = FrameTiming(m_timing.Frame());
    m_held.reset();
    m_nextStart = 0;
    {
        base::MutexLock lock(m_lock);
        m_hr = S_OK;
        m_error.clear();
    }
    // The encoding thread reports a failure of the converting thread as
    // it stops; its own goes to onEnd here.
    auto convertFailed = [this](HRESULT hr, const std::string& e) { Fail(hr, e); };
    auto encodeFailed = [this](HRESULT hr, const std::string& e) { ThreadFailed(hr, e); };
    HRESULT hr = m_picture ? base::Launch(m_convertThread, [this] { ConvertLoop(); }, convertFailed, &error) : S_OK;
    if (SUCCEEDED(hr)) hr = base::Launch(m_encodeThread, [this] { EncodeLoop(); }, encodeFailed, &error);
    if (FAILED(hr)) Stop();
    return hr;
}

void StreamEncoder::Stop() {
    if (m_input) m_input->Cancel();
    if (m_pictures) m_pictures->Cancel();
    if (m_muxer && (m_convertThread.Joinable() || m_encodeThread.Joinable())) m_muxer->Cancel();
    m_convertThread.Join();
    m_encodeThread.Join();
    m_muxer = nullptr;
}

HRESULT StreamEncoder::Refused() {
    base::MutexLock lock(m_lock);
    return FAILED(m_hr) ? m_hr : VFW_E_WRONG_STATE;
}

void StreamEncoder::ThreadFailed(HRESULT hr, const std::string& error) {
    Fail(hr, error);
    if (m_onEnd) m_onEnd(hr, error);
}

std::span<const BYTE> StreamEncoder::Item::Bytes() const {
    if (!data.empty() || !sample) return data;
    return rk::dshow::SampleBytes(sample);
}

HRESULT StreamEncoder::Queue(IMediaSample* pSample) {
    Item item;
    item.sample = pSample;
    item.hasTime = SUCCEEDED(pSample->GetTime(&item.start, &item.stop));
    if (m_stream.video) return QueueVideo(std::move(item));
    if (!m_input || m_input->Push(std::move(item)) != base::Flow::Ok) return Refused();
    return S_OK;
}

// The held picture goes out for its slots (or is dropped before any
// conversion); the new one waits for the next picture's time.
HRESULT StreamEncoder::QueueVideo(Item item) {
    if (!item.hasTime) {
        item.start = m_nextStart;
        item.stop = m_nextStart + m_timing.Frame();
    } else if (item.stop <= item.start) {
        item.stop = item.start + m_timing.Frame();
    }
    m_nextStart = item.stop;
    if (m_held) {
        HRESULT hr = PushHeld(m_timing.Until(item.start));
        if (FAILED(hr)) return hr;
    }
    m_held = std::move(item);
    return S_OK;
}

HRESULT StreamEncoder::PushHeld(FrameTiming::Slots slots) {
    Item held = std::move(*m_held);
    m_held.reset();
    if (slots.count == 0) return S_OK;
    held.start = m_timing.SlotTime(slots.first);
    held.repeat = slots.count;
    held.hasTime = true;
    if (!m_input || m_input->Push(std::move(held)) != base::Flow::Ok) return Refused();
    return S_OK;
}

HRESULT StreamEncoder::QueueEnd() {
    if (m_held) {
        HRESULT hr = PushHeld(m_timing.Last(m_held->stop));
        if (FAILED(hr)) return hr;
    }
    Item end;
    end.end = true;
    if (!m_input || m_input->Push(std::move(end)) != base::Flow::Ok) return Refused();
    m_input->Close();
    return S_OK;
}

void StreamEncoder::Fail(HRESULT hr, const std::string& error) {
    {
        base::MutexLock lock(m_lock);
        if (SUCCEEDED(m_hr)) {
            m_hr = hr;
            m_error = error;
        }
    }
    // The pin's caller and the other thread stop waiting.
    m_input->Cancel();
    m_pictures->Cancel();
}

void StreamEncoder::ConvertLoop() {
    for (;;) {
        Item item;  // each goes before the next is waited for
        if (m_input->Pop(item) != base::Flow::Ok) return;
        if (!item.end) {
            Item picture;
            picture.data = m_convertedPool->Take();
            picture.start = item.start;
            picture.repeat = item.repeat;
            picture.hasTime = item.hasTime;
            std::span<const BYTE> bytes = item.Bytes();
            HRESULT hr = m_picture->Convert(bytes.data(), bytes.size(), picture.data);
            if (FAILED(hr)) {
                Fail(hr, m_picture->LastError());
                return;
            }
            item = Item();  // the source sample goes back before the encoder is waited for
            if (m_pictures->Push(std::move(picture)) != base::Flow::Ok) return;
            continue;
        }
        if (m_pictures->Push(std::move(item)) == base::Flow::Ok) m_pictures->Close();
        return;
    }
}

void StreamEncoder::EncodeLoop() {
    ItemQueue& source = m_picture ? *m_pictures : *m_input;
    if (m_stream.video) {
        auto sink = [this](codec::Packet&& packet) {
            HRESULT hr = m_muxer->Push(m_index, std::move(packet));
            if (FAILED(hr)) m_encodeError = m_muxer->LastError();
            return hr;
        };
        m_chunked = std::make_unique<ChunkedVideoEncoder>(
            m_videoSettings, m_encoder->CompressedType(),
            ChunkedVideoEncoder::PlanFor(m_videoSettings, base::WorkerCores()), sink);
    }
    // The chunks' workers end with this thread, whichever way it ends.
    struct EndChunks {
        std::unique_ptr<ChunkedVideoEncoder>& chunked;
        ~EndChunks() { chunked.reset(); }
    } endChunks{m_chunked};
    for (;;) {
        Item item;  // each goes before the next is waited for
        if (source.Pop(item) != base::Flow::Ok) break;
        m_encodeError.clear();
        HRESULT hr = Encode(item);
        if (FAILED(hr)) {
            if (hr == E_ABORT) return;  // the muxer was cancelled: stopping
            Fail(hr, m_encodeError.empty() ? m_encoder->LastError() : m_encodeError);
            if (m_onEnd) m_onEnd(hr, m_encodeError.empty() ? m_encoder->LastError() : m_encodeError);
            return;
        }
        if (item.end) {
            if (m_onEnd) m_onEnd(S_OK, std::string());
            return;
        }
    }
    // Stopped before the end (or after a conversion failure, reported below).
    HRESULT hr = S_OK;
    std::string error;
    {
        base::MutexLock lock(m_lock);
        hr = m_hr;
        error = m_error;
    }
    if (FAILED(hr) && m_onEnd) m_onEnd(hr, error);
}

HRESULT StreamEncoder::Encode(Item& item) {
    HRESULT hr = S_OK;
    if (item.end && m_chunked) {
        hr = m_chunked->Finish();
        if (FAILED(hr) && m_encodeError.empty()) m_encodeError = m_chunked->LastError();
    } else if (item.end) {
        if (m_converter) {
            m_converted.clear();
            if (SUCCEEDED(m_converter->Flush(m_converted)) && !m_converted.empty())
                hr = m_encoder->Send(m_converted.data(), m_converted.size(), 0);
        }
        if (SUCCEEDED(hr)) hr = m_encoder->SendEndOfStream();
        if (SUCCEEDED(hr)) hr = Drain();
    }
    if (item.end) {
        if (FAILED(hr)) return hr;
        hr = m_muxer->End(m_index);
        if (FAILED(hr)) m_encodeError = m_muxer->LastError();
        return hr;
    }
    if (m_stream.video) {
        // Chunks hold pictures a while: a converted one is moved there (and
        // goes back to the converter's pool after), the pin's as HoldPicture says.
        rk::base::SharedBytes picture = item.data.empty()
                                            ? HoldPicture(std::move(item.sample))
                                            : rk::base::Share(std::move(item.data), m_convertedPool);
        // A repeated picture is encoded again at each of its slots.
        const long long first = item.start / m_timing.Frame();
        for (long long r = 0; r < item.repeat && SUCCEEDED(hr); ++r) hr = m_chunked->Put(first + r, picture);
        if (FAILED(hr) && m_encodeError.empty()) m_encodeError = m_chunked->LastError();
        return hr;
    }
    const std::span<const BYTE> bytes = item.Bytes();
    if (m_converter) {
        m_converted.clear();
        hr = m_converter->Convert(bytes.data(), bytes.size(), m_converted);
        if (FAILED(hr)) {
            m_encodeError = m_converter->LastError();
            return hr;
        }
        if (!m_converted.empty()) hr = m_encoder->Send(m_converted.data(), m_converted.size(), item.start);
    } else {
        hr = m_encoder->Send(bytes.data(), bytes.size(), item.start);
    }
    if (SUCCEEDED(hr)) hr = Drain();
    return hr;
}

HRESULT StreamEncoder::Drain() {
    for (;;) {
        codec::Packet packet;
        HRESULT hr = m_encoder->Receive(packet);
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        hr = m_muxer->Push(m_index, std::move(packet));
        if (FAILED(hr)) {
            m_encodeError = m_muxer->LastError();
            return hr;
        }
    }
}

}  // namespace rk::asfwriter
