#include "runtime/asfwriter/stream_encoder.h"

#include "platform/dshow.h"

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
        s.input = input;
        self->m_frameTime = in->AvgTimePerFrame > 0 ? in->AvgTimePerFrame : s.avgTimePerFrame;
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
        self->m_inputFrameBytes = 2u * in->nChannels;
    }
    if (FAILED(hr)) {
        error = self->m_encoder ? self->m_encoder->LastError() : "the profile's codec cannot be set up";
        return hr;
    }
    out = std::move(self);
    return S_OK;
}

StreamEncoder::~StreamEncoder() { Stop(); }

void StreamEncoder::Start(Muxer* muxer, size_t index, std::function<void(HRESULT, const std::string&)> onEnd) {
    Stop();
    {
        std::lock_guard lock(m_lock);
        m_muxer = muxer;
        m_index = index;
        m_onEnd = std::move(onEnd);
        m_items.clear();
        m_stopping = false;
        m_hr = S_OK;
    }
    m_thread = std::thread([this] { Run(); });
}

void StreamEncoder::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_cv.notify_all();
    }
    if (m_thread.joinable()) {
        if (m_muxer) m_muxer->Cancel();
        m_thread.join();
    }
    m_muxer = nullptr;
}

HRESULT StreamEncoder::Queue(const BYTE* data, size_t size, REFERENCE_TIME start, bool hasTime) {
    std::unique_lock lock(m_lock);
    m_cv.wait(lock, [&] { return m_stopping || FAILED(m_hr) || m_items.size() < kMaxQueued; });
    if (FAILED(m_hr)) return m_hr;
    if (m_stopping) return VFW_E_WRONG_STATE;
    m_items.push_back(Item{std::vector<BYTE>(data, data + size), start, hasTime, false});
    m_cv.notify_all();
    return S_OK;
}

HRESULT StreamEncoder::QueueEnd() {
    std::lock_guard lock(m_lock);
    if (FAILED(m_hr)) return m_hr;
    m_items.push_back(Item{{}, 0, false, true});
    m_cv.notify_all();
    return S_OK;
}

void StreamEncoder::Run() {
    HRESULT hr = S_OK;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_lock);
            m_cv.wait(lock, [&] { return m_stopping || !m_items.empty(); });
            if (m_stopping) return;  // stopped before the end: nothing to report
            item = std::move(m_items.front());
            m_items.pop_front();
            m_cv.notify_all();
        }
        hr = Encode(item);
        if (FAILED(hr) || item.end) break;
    }
    {
        std::lock_guard lock(m_lock);
        if (FAILED(hr)) m_hr = hr;
        m_cv.notify_all();
    }
    if (m_onEnd) m_onEnd(hr, m_error);
}

HRESULT StreamEncoder::Encode(Item& item) {
    HRESULT hr = S_OK;
    if (item.end) {
        if (m_converter) {
            m_converted.clear();
            if (SUCCEEDED(m_converter->Flush(m_converted)) && !m_converted.empty())
                hr = m_encoder->Send(m_converted.data(), m_converted.size(), 0);
        }
        if (SUCCEEDED(hr)) hr = m_encoder->SendEndOfStream();
        if (SUCCEEDED(hr)) hr = Drain();
        if (FAILED(hr)) {
            if (m_error.empty()) m_error = m_encoder->LastError();
            return hr;
        }
        hr = m_muxer->End(m_index);
        if (FAILED(hr)) m_error = m_muxer->LastError();
        return hr;
    }
    if (m_stream.video) {
        REFERENCE_TIME start = item.hasTime ? item.start : m_frames * m_frameTime;
        ++m_frames;
        hr = m_encoder->Send(item.data.data(), item.data.size(), start);
    } else if (m_converter) {
        m_converted.clear();
        hr = m_converter->Convert(item.data.data(), item.data.size(), m_converted);
        if (SUCCEEDED(hr) && !m_converted.empty())
            hr = m_encoder->Send(m_converted.data(), m_converted.size(), item.start);
        if (FAILED(hr) && m_error.empty()) m_error = m_converter->LastError();
    } else {
        hr = m_encoder->Send(item.data.data(), item.data.size(), item.start);
    }
    if (SUCCEEDED(hr)) hr = Drain();
    if (FAILED(hr) && m_error.empty()) m_error = m_encoder->LastError();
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
            m_error = m_muxer->LastError();
            return hr;
        }
    }
}

}  // namespace rk::asfwriter
