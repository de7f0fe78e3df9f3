// Core of the file source filters: output pins made when a file is loaded,
// and a streaming thread that, from Pause on, reads samples one by one and
// pushes each to its pin until the end, a read error (EC_ERRORABORT), or
// every connected pin's downstream refusing more; then end of stream on
// every connected pin.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/base/media_sample.h"
#include "runtime/dshow/base/streaming_thread.h"

namespace rk::dshow {

class SourceCore : public FilterCore {
public:
    explicit SourceCore(const CLSID& clsid) : FilterCore(clsid) {}

    size_t GetPinCount() override { return m_pins.size(); }
    BasePin* GetPin(size_t n) override { return n < m_pins.size() ? m_pins[n].get() : nullptr; }

protected:
    // Next sample and the index of its pin: S_OK, S_FALSE at the end, or a
    // failure. Samples for pins that do not exist are skipped by the loop.
    virtual HRESULT ReadNext(size_t& pin, CComPtr<MediaSample>& sample) = 0;
    // Back to the beginning before a run (not for the first run).
    virtual HRESULT Rewind() = 0;

    HRESULT OnActive() override;
    void OnInactive() override;
    // Derived destructors call this before their reader goes.
    void StopStreaming() { m_thread.Stop(); }

    bool Loaded() const { return !m_fileName.empty(); }
    // The file's length in 100-ns units, 0 when unknown.
    virtual LONGLONG Duration() = 0;
    // IMediaSeeking of a source: the length, nothing else; positions stay.
    HRESULT GetDurationImpl(LONGLONG* pDuration);
    HRESULT GetCurFileImpl(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt);

    std::wstring m_fileName;
    std::vector<std::unique_ptr<FixedTypeOutputPin>> m_pins;

private:
    void Push(std::stop_token stop);

    bool m_ranBefore = false;
    StreamingThread m_thread;
};

}  // namespace rk::dshow
