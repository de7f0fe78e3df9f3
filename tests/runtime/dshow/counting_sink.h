// A sink for tests: accepts one major type and subtype, keeps count of what
// arrives, and reports EC_COMPLETE at end of stream like a renderer.
#pragma once

#include <vector>

#include "runtime/dshow/base/filter.h"

namespace rk::dshow::test {

// The filter gives the graph one input pin and leaves the work to it: the pin checks the offered
// type while connecting, tallies samples as they arrive, and passes the end of stream on to its
// filter. Tests read the public tallies straight from m_in after a run. Nothing here sets them
// back, so a second run on the same sink adds to the first.
inline const CLSID kCountingSink = RK_GUID(0x7F20);

class CountingPin : public InputPin {
public:
    CountingPin(FilterCore& f, GUID major, GUID sub) : InputPin(f, L"In"), m_major(major), m_sub(sub) {}
    // Takes exactly `only` and proposes it.
    CountingPin(FilterCore& f, const AM_MEDIA_TYPE& only)
        : InputPin(f, L"In"), m_major(only.majortype), m_sub(only.subtype), m_only(true) {
        m_types.emplace_back(only);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // m_types has an element only when m_only is set, so this test must come before the index.
        if (m_only) return MediaTypesEqual(mt, m_types[0]) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        return mt.majortype == m_major && mt.subtype == m_sub ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Empty for a pin made from a major type and subtype, which therefore proposes nothing itself.
    std::vector<AmMediaType> MediaTypes() override { return m_types; }

    size_t samples = 0;
    size_t bytes = 0;
    REFERENCE_TIME firstStart = -1;
    REFERENCE_TIME lastStart = -1;
    bool timesIncrease = true;

protected:
    HRESULT OnReceive(IMediaSample* s) override {
        ++samples;
        bytes += static_cast<size_t>(s->GetActualDataLength());
        REFERENCE_TIME a = 0, b = 0;
        // A sample without times still counts above but takes no part in the order check.
        if (SUCCEEDED(s->GetTime(&a, &b))) {
            if (firstStart < 0) firstStart = a;
            // Equal starts pass: 0, 400000, 400000 keeps the flag, while 400000 followed by 300000
            // clears it for good.
            if (lastStart >= 0 && a < lastStart) timesIncrease = false;
            lastStart = a;
        }
        return S_OK;
    }
    HRESULT OnEndOfStream() override {
        m_filter.CheckComplete();
        return S_OK;
    }

private:
    GUID m_major, m_sub;
    bool m_only = false;
    std::vector<AmMediaType> m_types;
};

class CountingSink : public BaseFilter<CountingSink> {
public:
    CountingSink(GUID major, GUID sub) : BaseFilter<CountingSink>(kCountingSink), m_in(*this, major, sub) {}
    explicit CountingSink(const AM_MEDIA_TYPE& only) : BaseFilter<CountingSink>(kCountingSink), m_in(*this, only) {}
    size_t GetPinCount() override { return 1; }
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_in : nullptr; }
    CountingPin m_in;
};

}  // namespace rk::dshow::test
