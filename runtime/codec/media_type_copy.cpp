// Kept apart from media_type.cpp: this part needs the COM task allocator,
// so only users of CopyTo pull in rk_com.
#include <cstring>

#include "platform/com.h"
#include "runtime/codec/media_type.h"

namespace rk::codec {

HRESULT MediaType::CopyTo(AM_MEDIA_TYPE& out) const {
    out = AM_MEDIA_TYPE{};
    out.majortype = majortype;
    out.subtype = subtype;
    out.bFixedSizeSamples = fixedSizeSamples ? TRUE : FALSE;
    out.bTemporalCompression = temporalCompression ? TRUE : FALSE;
    out.lSampleSize = sampleSize;
    out.formattype = formattype;
    if (!format.empty()) {
        out.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format.size()));
        if (!out.pbFormat) return E_OUTOFMEMORY;
        std::memcpy(out.pbFormat, format.data(), format.size());
        out.cbFormat = static_cast<ULONG>(format.size());
    }
    return S_OK;
}

}  // namespace rk::codec
