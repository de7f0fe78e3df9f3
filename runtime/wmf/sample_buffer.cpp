/*
 * Implements a sample buffer as a byte vector whose size is the fixed capacity, plus a separate
 * count of the bytes in use. Setting the length changes only that count, so the storage never
 * moves and pointers handed out by GetBuffer stay good while the object lives. Properties are kept
 * as copies in a small list searched by GUID, and no lock guards any of this.
 */
#include "runtime/wmf/sample_buffer.h"

#include <cstring>
#include <utility>

namespace rk::wmf {

// m_bytes is declared before m_cbLength and so is initialized first; the length is therefore read
// from the vector that already holds the moved bytes.
CSampleBuffer::CSampleBuffer(std::vector<std::uint8_t>&& bytes)
    : m_bytes(std::move(bytes)), m_cbLength(static_cast<DWORD>(m_bytes.size())) {}

CSampleBuffer::CSampleBuffer(DWORD cbMaxLength) : m_bytes(cbMaxLength), m_cbLength(0) {}

HRESULT CSampleBuffer::GetLength(DWORD* pdwLength) {
    if (!pdwLength) return E_POINTER;
    *pdwLength = m_cbLength;
    return S_OK;
}

HRESULT CSampleBuffer::SetLength(DWORD dwLength) {
    // Equal to the capacity is allowed; anything larger is refused, as the buffer does not grow.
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

HRESULT CSampleBuffer::GetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }

HRESULT CSampleBuffer::SetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }

HRESULT CSampleBuffer::SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize) {
    if (dwBufferPropertySize && !pvBufferProperty) return E_POINTER;
    const auto* p = static_cast<const std::uint8_t*>(pvBufferProperty);
    // The copy frees the caller to reuse its memory. A null pointer with size 0 stores a property
    // that exists but is empty.
    std::vector<std::uint8_t> value(p, p + dwBufferPropertySize);
    for (Property& prop : m_properties) {
        if (prop.id == guidBufferProperty) {
            // Replacing the value keeps each GUID unique in the list, which lets GetProperty stop
            // at its first match.
            prop.value = std::move(value);
            return S_OK;
        }
    }
    m_properties.push_back(Property{guidBufferProperty, std::move(value)});
    return S_OK;
}

HRESULT CSampleBuffer::GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize) {
    if (!pdwBufferPropertySize) return E_POINTER;
    for (const Property& prop : m_properties) {
        if (prop.id != guidBufferProperty) continue;
        const auto cb = static_cast<DWORD>(prop.value.size());
        // A null buffer asks for the size only, so callers can allocate and then call again.
        if (!pvBufferProperty) {
            *pdwBufferPropertySize = cb;
            return S_OK;
        }
        // For a 2-byte value and room for 1, nothing is copied and the size comes back as 2.
        if (*pdwBufferPropertySize < cb) {
            *pdwBufferPropertySize = cb;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        if (cb) std::memcpy(pvBufferProperty, prop.value.data(), cb);
        *pdwBufferPropertySize = cb;
        return S_OK;
    }
    return NS_E_INVALID_REQUEST;  // the sample has no such property
}

}  // namespace rk::wmf
