// INSSBuffer over bytes it owns: a reader hands out the bytes of one media
// object without copying them, a writer allocates sample buffers with it.
// Its properties (INSSBuffer3) carry the sample's payload extension data.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/com/object.h"

namespace rk::wmf {

class CSampleBuffer final : public rk::com::Object<CSampleBuffer, INSSBuffer3> {
public:
    // Takes the bytes over; the length is their size, the maximum the capacity.
    explicit CSampleBuffer(std::vector<std::uint8_t>&& bytes);
    // An empty buffer of the given maximum length.
    explicit CSampleBuffer(DWORD cbMaxLength);

    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT SetLength(DWORD dwLength) override;
    HRESULT GetMaxLength(DWORD* pdwLength) override;
    HRESULT GetBuffer(BYTE** ppdwBuffer) override;
    HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;
    HRESULT GetSampleProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetSampleProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize) override;
    HRESULT GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize) override;

private:
    struct Property {
        GUID id;
        std::vector<std::uint8_t> value;
    };

    std::vector<std::uint8_t> m_bytes;  // sized to the maximum length
    DWORD m_cbLength;
    std::vector<Property> m_properties;  // few: one per extension system
};

}  // namespace rk::wmf
