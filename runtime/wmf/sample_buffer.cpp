#include "runtime/wmf/sample_buffer.h"

#include <utility>

namespace rk::wmf {

CSampleBuffer::CSampleBuffer(std::vector<std::uint8_t>&& bytes)
    : m_bytes(std::move(bytes)), m_cbLength(static_cast<DWORD>(m_bytes.size())) {}

CSampleBuffer::CSampleBuffer(DWORD cbMaxLength) : m_bytes(cbMaxLength), m_cbLength(0) {}

HRESULT CSampleBuffer::GetLength(DWORD* pdwLength) {
    if (!pdwLength) return E_POINTER;
    *pdwLength = m_cbLength;
    return S_OK;
}

HRESULT CSampleBuffer::SetLength(DWORD dwLength) {
    if (dwLength > m_bytes.size()) return E_INVALIDARG;
    m_cbLength = dwLength;
    return S_OK;
}

HRESULT CSampleBuffer::GetMaxLength(DWORD* pdwLength) {
    if (!pdwLength) return E_POINTER;
    *pdwLength = static_cast<DWORD>(m_bytes.size());
    return S_OK;
}

HRESULT CSampleBuffer::GetBuffer(BYTE** ppdwBuffer) {
    if (!ppdwBuffer) return E_POINTER;
    *ppdwBuffer = m_bytes.data();
    return S_OK;
}

HRESULT CSampleBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) {
    if (!ppdwBuffer || !pdwLength) return E_POINTER;
    *ppdwBuffer = m_bytes.data();
    *pdwLength = m_cbLength;
    return S_OK;
}

}  // namespace rk::wmf
