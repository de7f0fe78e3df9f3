// INSSBuffer over bytes it owns: a reader hands out the bytes of one media
// object without copying them, a writer allocates sample buffers with it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/com/object.h"

namespace rk::wmf {

class CSampleBuffer final : public rk::com::Object<CSampleBuffer, INSSBuffer> {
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

private:
    std::vector<std::uint8_t> m_bytes;  // sized to the maximum length
    DWORD m_cbLength;
};

}  // namespace rk::wmf
