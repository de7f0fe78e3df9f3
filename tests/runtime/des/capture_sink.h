// A sink filter for tests: records every sample (times and bytes) that
// reaches its one input pin and reports EC_COMPLETE at end of stream.
#pragma once

#include <mutex>
#include <vector>

#include "runtime/dshow/base/filter.h"

namespace rk::testsupport {

// One received sample with its own copy of the bytes, so it stays valid after the sample's buffer
// is reused; times are in 100-ns units.
struct Captured {
    REFERENCE_TIME start = 0, stop = 0;
    std::vector<BYTE> data;
};

class CaptureSink;

class CapturePin : public rk::dshow::InputPin {
public:
    // Keeps references to the sink's list and mutex, so the sink must outlive the pin.
    CapturePin(rk::dshow::FilterCore& filter, std::vector<Captured>& samples, std::mutex& lock)
        : InputPin(filter, L"In"), m_samples(samples), m_lock(lock) {}
    // Looks at the major type alone: audio or video connects in whatever subtype or format.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Audio || mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    HRESULT OnReceive(IMediaSample* pSample) override {
        Captured c;
        pSample->GetTime(&c.start, &c.stop);
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        // Copies the length in use, not the buffer's capacity. This happens before locking, so the
        // mutex is held just for the append.
        c.data.assign(p, p + pSample->GetActualDataLength());
        std::lock_guard lock(m_lock);
        m_samples.push_back(std::move(c));
        return S_OK;
    }
    HRESULT OnEndOfStream() override {
        m_filter.CheckComplete();
        return S_OK;
    }

private:
    std::vector<Captured>& m_samples;
    std::mutex& m_lock;
};

class CaptureSink : public rk::dshow::BaseFilter<CaptureSink> {
public:
    CaptureSink() : rk::dshow::BaseFilter<CaptureSink>(RK_GUID(0x7001)) {}
    size_t GetPinCount() override { return 1; }
    rk::dshow::BasePin* GetPin(size_t n) override { return n == 0 ? &m_pin : nullptr; }

    // Returns a copy made under the lock, so a test may look while samples still arrive.
    std::vector<Captured> Samples() {
        std::lock_guard lock(m_lock);
        return m_samples;
    }

private:
    std::mutex m_lock;
    std::vector<Captured> m_samples;
    // Declared last because it binds to the two members above: they are built before it and
    // destroyed after it.
    CapturePin m_pin{*this, m_samples, m_lock};
};

}  // namespace rk::testsupport
