// A sink for tests of connection: accepts one major type and subtype, or
// exactly one type, which it then proposes.
#pragma once

#include <vector>

#include "runtime/dshow/base/filter.h"

namespace rk::dshow::test {

inline const CLSID kTypedSink = RK_GUID(0x7F20);

// The two constructors choose between two ways of accepting a type, and CheckMediaType tells them
// apart by m_only.
class TypedPin : public InputPin {
public:
    TypedPin(FilterCore& f, GUID major, GUID sub) : InputPin(f, L"In"), m_major(major), m_sub(sub) {}
    // Takes exactly `only` and proposes it.
    TypedPin(FilterCore& f, const AM_MEDIA_TYPE& only)
        : InputPin(f, L"In"), m_major(only.majortype), m_sub(only.subtype), m_only(true) {
        // Must be filled whenever m_only is set, since CheckMediaType then reads m_types[0]
        // without looking at the size.
        m_types.emplace_back(only);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (m_only) return MediaTypesEqual(mt, m_types[0]) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        // The format block plays no part here, so types that differ only in their format are
        // accepted alike.
        return mt.majortype == m_major && mt.subtype == m_sub ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Empty after the major and subtype constructor, so such a pin proposes nothing of its own.
    std::vector<AmMediaType> MediaTypes() override { return m_types; }

protected:
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }

private:
    GUID m_major, m_sub;
    bool m_only = false;
    std::vector<AmMediaType> m_types;
};

class TypedSink : public BaseFilter<TypedSink> {
public:
    TypedSink(GUID major, GUID sub) : BaseFilter<TypedSink>(kTypedSink), m_in(*this, major, sub) {}
    explicit TypedSink(const AM_MEDIA_TYPE& only) : BaseFilter<TypedSink>(kTypedSink), m_in(*this, only) {}
    size_t GetPinCount() override { return 1; }
    // The pin is a member, so the pointer is good only as long as the filter lives.
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_in : nullptr; }
    TypedPin m_in;
};

}  // namespace rk::dshow::test
