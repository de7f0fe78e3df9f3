/*
 * Walks a private list with a position that stays between zero and the list's size. Fetching and
 * skipping advance it, resetting rewinds it, and a clone gets its own list and position, so the
 * two then move independently. The two enumerators differ in what the caller receives: a counted
 * pin pointer or a newly allocated type record.
 */
#include "runtime/dshow/base/enumerators.h"

namespace rk::dshow {

HRESULT PinEnumerator::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!ppPins) return E_POINTER;
    if (cPins > 1 && !pcFetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < cPins && m_pos < m_pins.size()) m_pins[m_pos++].CopyTo(&ppPins[n++]);
    // With three pins, Next(2) gives 2 and S_OK; the following Next(2) gives 1 and S_FALSE.
    if (pcFetched) *pcFetched = n;
    return n == cPins ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG cPins) {
    size_t left = m_pins.size() - m_pos;
    // Compared with what is left instead of adding to m_pos first, so a huge count cannot wrap
    // around.
    if (cPins > left) {
        m_pos = m_pins.size();
        return S_FALSE;
    }
    m_pos += cPins;
    return S_OK;
}

HRESULT PinEnumerator::Reset() {
    m_pos = 0;
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = Make(m_pins, m_pos).Detach();
    return S_OK;
}

HRESULT MediaTypeEnumerator::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (!ppMediaTypes) return E_POINTER;
    if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < cMediaTypes && m_pos < m_types.size()) {
        AM_MEDIA_TYPE* pmt = CreateMediaType(m_types[m_pos].Get());
        if (!pmt) {
            // The caller is told that nothing was fetched, so the records already stored must be
            // freed here.
            for (ULONG i = 0; i < n; ++i) DeleteMediaType(ppMediaTypes[i]);
            if (pcFetched) *pcFetched = 0;
            return E_OUTOFMEMORY;
        }
        ppMediaTypes[n++] = pmt;
        ++m_pos;
    }
    if (pcFetched) *pcFetched = n;
    return n == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG cMediaTypes) {
    size_t left = m_types.size() - m_pos;
    if (cMediaTypes > left) {
        m_pos = m_types.size();
        return S_FALSE;
    }
    m_pos += cMediaTypes;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Reset() {
    m_pos = 0;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = Make(m_types, m_pos).Detach();
    return S_OK;
}

}  // namespace rk::dshow
