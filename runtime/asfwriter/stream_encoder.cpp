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
        }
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
    m_muxer = muxer;
    m_index = index;
    m_onEnd = std::move(onEnd);
    m_input.Reset();
    m_pictures.Reset();
    {
        std::lock_guard lock(m_lock);
        m_hr = S_OK;
        m_error.clear();
    }
    if (m_picture) m_convertThread = std::thread([this] { ConvertLoop(); });
    m_encodeThread = std::thread([this] { EncodeLoop(); });
}

void StreamEncoder::Stop() {
    m_input.Abort();
    m_pictures.Abort();
    if (m_muxer && (m_convertThread.joinable() || m_encodeThread.joinable())) m_muxer->Cancel();
    if (m_convertThread.joinable()) m_convertThread.join();
    if (m_encodeThread.joinable()) m_encodeThread.join();
    m_muxer = nullptr;
}

HRESULT StreamEncoder::Refused() {
    std::lock_guard lock(m_lock);
    return FAILED(m_hr) ? m_hr : VFW_E_WRONG_STATE;
}

HRESULT StreamEncoder::Queue(const BYTE* data, size_t size, REFERENCE_TIME start, bool hasTime) {
    if (!m_input.Push(Item{std::vector<BYTE>(data, data + size), start, hasTime, false})) return Refused();
    return S_OK;
}

HRESULT StreamEncoder::QueueEnd() {
    if (!m_input.Push(Item{{}, 0, false, true})) return Refused();
    m_input.Close();
    return S_OK;
}

void StreamEncoder::Fail(HRESULT hr, const std::string& error) {
    {
        std::lock_guard lock(m_lock);
        if (SUCCEEDED(m_hr)) {
            m_hr = hr;
            m_error = error;
        }
    }
    // The pin's caller and the other thread stop waiting.
    m_input.Abort();
    m_pictures.Abort();
}

void StreamEncoder::ConvertLoop() {
    while (auto item = m_input.Pop()) {
        if (!item->end) {
            Item picture{{}, item->start, item->hasTime, false};
            HRESULT hr = m_picture->Convert(item->data.data(), item->data.size(), picture.data);
            if (FAILED(hr)) {
                Fail(hr, m_picture->LastError());
                return;
            }
            if (!m_pictures.Push(std::move(picture))) return;
            continue;
        }
        if (m_pictures.Push(std::move(*item))) m_pictures.Close();
        return;
    }
}

void StreamEncoder::EncodeLoop() {
    BoundedQueue<Item>& source = m_picture ? m_pictures : m_input;
    while (auto item = source.Pop()) {
        m_encodeError.clear();
        HRESULT hr = Encode(*item);
        if (FAILED(hr)) {
            if (hr == E_ABORT) return;  // the muxer was cancelled: stopping
            Fail(hr, m_encodeError.empty() ? m_encoder->LastError() : m_encodeError);
            if (m_onEnd) m_onEnd(hr, m_encodeError.empty() ? m_encoder->LastError() : m_encodeError);
            return;
        }
        if (item->end) {
            if (m_onEnd) m_onEnd(S_OK, std::string());
            return;
        }
    }
    // Stopped before the end (or after a conversion failure, reported below).
    HRESULT hr = S_OK;
    std::string error;
    {
        std::lock_guard lock(m_lock);
        hr = m_hr;
        error = m_error;
    }
    if (FAILED(hr) && m_onEnd) m_onEnd(hr, error);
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
        if (FAILED(hr)) return hr;
        hr = m_muxer->End(m_index);
        if (FAILED(hr)) m_encodeError = m_muxer->LastError();
        return hr;
    }
    if (m_stream.video) {
        REFERENCE_TIME start = item.hasTime ? item.start : m_frames * m_frameTime;
        ++m_frames;
        hr = m_encoder->Send(item.data.data(), item.data.size(), start);
    } else if (m_converter) {
        m_converted.clear();
        hr = m_converter->Convert(item.data.data(), item.data.size(), m_converted);
        if (FAILED(hr)) {
            m_encodeError = m_converter->LastError();
            return hr;
        }
        if (!m_converted.empty()) hr = m_encoder->Send(m_converted.data(), m_converted.size(), item.start);
    } else {
        hr = m_encoder->Send(item.data.data(), item.data.size(), item.start);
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
