/*
 * Copies, frees and compares AM_MEDIA_TYPE records whose format block comes from the COM task
 * allocator. One copy routine and one free routine handle ownership of the block and of pUnk, and
 * the versions for heap-allocated records are built on them. The comparisons take no ownership;
 * the looser one lets a proposed type leave fields open.
 */
#include "runtime/dshow/base/am_media_type.h"

#include <cstring>

namespace rk::dshow {

HRESULT CopyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src) {
    dst = src;
    // The struct assignment also copied src's block pointer. It is cleared before the allocation
    // can fail, or a later free of dst would release src's block.
    dst.cbFormat = 0;
    dst.pbFormat = nullptr;
    if (dst.pUnk) dst.pUnk->AddRef();
    if (src.cbFormat && src.pbFormat) {
        dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
        if (!dst.pbFormat) return E_OUTOFMEMORY;
        std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
        dst.cbFormat = src.cbFormat;
    }
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk) mt.pUnk->Release();
    mt.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& src) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(*pmt, src))) {
        // A failed copy still holds its reference on pUnk, which has to go before the record does.
        FreeMediaType(*pmt);
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
    if (a.bFixedSizeSamples != b.bFixedSizeSamples || a.bTemporalCompression != b.bTemporalCompression ||
        a.lSampleSize != b.lSampleSize)
        return false;
    if (a.cbFormat != b.cbFormat) return false;
    return a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool MediaTypeMatchesPartial(const AM_MEDIA_TYPE& full, const AM_MEDIA_TYPE& partial) {
    if (partial.majortype != GUID_NULL && partial.majortype != full.majortype) return false;
    if (partial.subtype != GUID_NULL && partial.subtype != full.subtype) return false;
    if (partial.formattype != GUID_NULL) {
        if (partial.formattype != full.formattype) return false;
        // A zero cbFormat leaves the format bytes open. Otherwise the lengths are compared first,
        // so that memcmp stays within both blocks.
        if (partial.cbFormat &&
            (partial.cbFormat != full.cbFormat || std::memcmp(partial.pbFormat, full.pbFormat, full.cbFormat) != 0))
            return false;
    }
    return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& mt) {
    return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

}  // namespace rk::dshow
