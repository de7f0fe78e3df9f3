// Snapshot enumerators: IEnumPins over a filter's pins and IEnumMediaTypes
// over a pin's preferred types, taken when the enumerator is made.
#pragma once

#include <vector>

#include "platform/dshow.h"
#include "runtime/com/object.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::dshow {

class PinEnumerator : public rk::com::Object<PinEnumerator, IEnumPins> {
public:
    explicit PinEnumerator(std::vector<CComPtr<IPin>> pins, size_t pos = 0)
        : m_pins(std::move(pins)), m_pos(pos) {}

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cPins) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** ppEnum) override;

private:
    std::vector<CComPtr<IPin>> m_pins;
    size_t m_pos;
};

// Hands out records made with CreateMediaType; the caller frees each with
// DeleteMediaType (format block, then record, with CoTaskMemFree).
class MediaTypeEnumerator : public rk::com::Object<MediaTypeEnumerator, IEnumMediaTypes> {
public:
    explicit MediaTypeEnumerator(std::vector<AmMediaType> types, size_t pos = 0)
        : m_types(std::move(types)), m_pos(pos) {}

    HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cMediaTypes) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** ppEnum) override;

private:
    std::vector<AmMediaType> m_types;
    size_t m_pos;
};

}  // namespace rk::dshow
