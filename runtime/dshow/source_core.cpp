#include "runtime/dshow/source_core.h"

#include <cstdio>
#include <cwchar>

#include "runtime/base/log.h"

namespace rk::dshow {

HRESULT SourceCore::OnActive() {
    if (m_ranBefore && m_source) {
        HRESULT hr = m_source->Seek(0);
        if (FAILED(hr)) return hr;
    }
    m_ranBefore = true;
    // An exception out of the reading (no memory) is a read failure.
    return m_thread.Start([this](std::stop_token stop) { Push(stop); },
                          [this](HRESULT hr, const std::string&) { ReportError(hr); });
}

void SourceCore::OnInactive() { m_thread.Stop(); }

void SourceCore::Push(std::stop_token stop) {
    std::vector<bool> open(m_pins.size());
    size_t openCount = 0;
    for (size_t i = 0; i < m_pins.size(); ++i)
        if (m_pins[i]->IsConnected()) open[i] = true, ++openCount;

    while (openCount && !stop.stop_requested()) {
        size_t pin = 0;
        CComPtr<MediaSample> sample;
        HRESULT hr = ReadNext(pin, sample);
        if (hr == S_FALSE) break;
        if (FAILED(hr)) {
            if (!stop.stop_requested()) ReportError(hr);
            break;
        }
        if (pin >= m_pins.size() || !open[pin] || !sample) continue;
        // S_FALSE or a failure: that branch takes no more (a failing
        // filter reports its own error).
        if (m_pins[pin]->Deliver(sample) != S_OK) {
            open[pin] = false;
            --openCount;
        }
    }
    if (stop.stop_requested()) return;
    for (size_t i = 0; i < m_pins.size(); ++i)
        if (m_pins[i]->IsConnected()) m_pins[i]->DeliverEndOfStream();
}

HRESULT SourceCore::ReadNext(size_t& pin, CComPtr<MediaSample>& sample) {
    codec::Packet packet;
    HRESULT hr = m_source->Read(packet);
    if (hr != S_OK) return hr;
    pin = static_cast<size_t>(packet.stream);
    REFERENCE_TIME start = packet.start;
    REFERENCE_TIME stop = packet.duration > 0 ? start + packet.duration : start - 1;
    sample = MediaSample::Create(std::move(packet.data), start, stop, packet.keyFrame, packet.discontinuity);
    if (!packet.hasTime) sample->SetTime(nullptr, nullptr);
    return S_OK;
}

HRESULT SourceCore::AddStreamPins(const wchar_t* pwszAudio, const wchar_t* pwszVideo) {
    unsigned audio = 0, video = 0;
    for (const source::Stream& stream : m_source->Streams()) {
        std::vector<AmMediaType> types(1);
        if (FAILED(stream.type.CopyTo(*types[0].Ptr()))) return E_OUTOFMEMORY;
        std::wstring name = stream.type.IsAudio() ? pwszAudio + std::to_wstring(audio++)
                                                  : pwszVideo + std::to_wstring(video++);
        m_pins.push_back(std::make_unique<FixedTypeOutputPin>(*this, std::move(name), std::move(types)));
    }
    return S_OK;
}

void SourceCore::ReportOpenFailure(const std::string& path, const std::string& error, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned int>(hr));
    base::Log({"source filter"}, "cannot open '" + path + "': " + (error.empty() ? std::string(code) : error));
    base::NoteFailedFile(path, "cannot be read: " + (error.empty() ? std::string(code) : error), hr);
}

HRESULT SourceCore::GetDurationImpl(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::lock_guard lock(StateLock());
    if (!Loaded()) return E_UNEXPECTED;
    *pDuration = m_source ? m_source->Duration() : 0;
    return S_OK;
}

HRESULT SourceCore::GetCurFileImpl(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    *ppszFileName = nullptr;
    if (pmt) *pmt = AM_MEDIA_TYPE{};
    if (!Loaded()) return E_FAIL;
    size_t n = m_fileName.size() + 1;
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    std::wmemcpy(*ppszFileName, m_fileName.c_str(), n);
    return S_OK;
}

}  // namespace rk::dshow
