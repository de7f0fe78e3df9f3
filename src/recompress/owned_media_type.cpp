/*
 * Gives AM_MEDIA_TYPE value semantics: each copy gets its own format block from CoTaskMemAlloc and
 * its own reference on pUnk, and Release gives both back and clears them.
 */
#include <cstring>

#include "recompress/recompressor.h"

COwnedMediaType::COwnedMediaType() : AM_MEDIA_TYPE{} {
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

COwnedMediaType::COwnedMediaType(const COwnedMediaType& mt) : AM_MEDIA_TYPE{} { CopyFrom(mt); }

COwnedMediaType& COwnedMediaType::operator=(const COwnedMediaType& mt) {
    // Release would free the very block that CopyFrom is about to read.
    if (this != &mt) {
        Release();
        CopyFrom(mt);
    }
    return *this;
}

COwnedMediaType::~COwnedMediaType() { Release(); }

void COwnedMediaType::Release() {
    if (cbFormat != 0) {
        CoTaskMemFree(pbFormat);
        cbFormat = 0;
        pbFormat = nullptr;
    }
    if (pUnk) {
        pUnk->Release();
        pUnk = nullptr;
    }
}

void COwnedMediaType::CopyFrom(const AM_MEDIA_TYPE& mt) {
    static_cast<AM_MEDIA_TYPE&>(*this) = mt;
    if (cbFormat != 0) {
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cbFormat));
        if (pbFormat) {
            std::memcpy(pbFormat, mt.pbFormat, cbFormat);
        } else {
            // Keeps cbFormat and pbFormat in agreement, so Release has nothing to free.
            cbFormat = 0;
        }
    }
    if (pUnk) pUnk->AddRef();
}
