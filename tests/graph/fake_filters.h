// Small filters under test class identifiers, for CGraph's behaviours: a
// filter with a given number of input and output pins, whose pins can be
// told to fail QueryDirection from a given position on.
#pragma once

#include <memory>
#include <vector>

#include "runtime/com/class_registry.h"
#include "runtime/dshow/base/filter.h"

namespace graph_test {

inline const CLSID kTwoInOneOut = RK_GUID(0x7F30);
inline const CLSID kNoPins = RK_GUID(0x7F31);
inline const CLSID kFaulty = RK_GUID(0x7F32);
inline const CLSID kNotRegistered = RK_GUID(0x7F3F);

// A processor fault inside a filter's own code.
__attribute__((noinline, no_sanitize("undefined", "address"))) inline int DivideByZero() {
    volatile int n = 7;
    volatile int zero = 0;
    return n / zero;
}

class FakeFilter;

class FakeInput : public rk::dshow::InputPin {
public:
    FakeInput(rk::dshow::FilterCore& f, std::wstring name, const bool& fail) : InputPin(f, std::move(name)), m_fail(fail) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT QueryDirection(PIN_DIRECTION* p) override { return m_fail ? E_FAIL : InputPin::QueryDirection(p); }

protected:
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }

private:
    const bool& m_fail;
};

class FakeOutput : public rk::dshow::OutputPin {
public:
    FakeOutput(rk::dshow::FilterCore& f, std::wstring name) : OutputPin(f, std::move(name)) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<rk::dshow::AmMediaType> MediaTypes() override {
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Stream;
        mt.subtype = MEDIATYPE_Stream;
        mt.formattype = FORMAT_None;
        std::vector<rk::dshow::AmMediaType> types;
        types.emplace_back(mt);
        return types;
    }
};

class FakeFilter : public rk::dshow::BaseFilter<FakeFilter> {
public:
    FakeFilter(const CLSID& clsid, int inputs, int outputs) : FilterObject(clsid) {
        // Inputs and outputs alternate, so that a failing third pin has one
        // of each before it.
        for (int i = 0; i < inputs || i < outputs; ++i) {
            if (i < inputs) m_pins.push_back(std::make_unique<FakeInput>(*this, L"In" + std::to_wstring(i), m_failFromThird[m_pins.size() >= 2]));
            if (i < outputs) m_pins.push_back(std::make_unique<FakeOutput>(*this, L"Out" + std::to_wstring(i)));
        }
    }
    size_t GetPinCount() override { return m_pins.size(); }
    rk::dshow::BasePin* GetPin(size_t n) override { return n < m_pins.size() ? m_pins[n].get() : nullptr; }

    HRESULT EnumPins(IEnumPins** ppEnum) override {
        if (m_faulty) return DivideByZero();
        return FilterObject::EnumPins(ppEnum);
    }
    bool m_faulty = false;

    // Input pins from the third pin on fail QueryDirection while set.
    void FailFromThirdPin(bool fail) { m_failFromThird[1] = fail; }

private:
    bool m_failFromThird[2] = {false, false};  // [0] never fails
    std::vector<std::unique_ptr<rk::dshow::BasePin>> m_pins;
};

inline void RegisterFakes() {
    rk::com::RegisterClass(kTwoInOneOut, [](REFIID riid, void** ppv) {
        return FakeFilter::Make(kTwoInOneOut, 2, 1)->QueryInterface(riid, ppv);
    });
    rk::com::RegisterClass(kFaulty, [](REFIID riid, void** ppv) {
        auto p = FakeFilter::Make(kFaulty, 1, 1);
        p->m_faulty = true;
        return p->QueryInterface(riid, ppv);
    });
    rk::com::RegisterClass(kNoPins, [](REFIID riid, void** ppv) {
        return FakeFilter::Make(kNoPins, 0, 0)->QueryInterface(riid, ppv);
    });
}

}  // namespace graph_test
