/*
 * Walks a filter's pin enumerator into a vector of held pins, and narrows that vector by direction
 * on request.
 */
#include "runtime/dshow/pin_list.h"

namespace rk::dshow {

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* pFilter) {
    std::vector<CComPtr<IPin>> pins;
    CComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum) return pins;
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    while (pEnum->Next(1, &pPin, &fetched) == S_OK && fetched == 1) {
        CComPtr<IPin> held;
        // Next returns a reference that is already counted; Attach takes it over, where an
        // assignment would add a second and leak the pin.
        held.Attach(pPin);
        pins.push_back(held);
    }
    return pins;
}

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* pFilter, PIN_DIRECTION wanted) {
    std::vector<CComPtr<IPin>> pins;
    for (CComPtr<IPin>& pin : PinsOf(pFilter)) {
        PIN_DIRECTION dir{};
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted) pins.push_back(pin);
    }
    return pins;
}

}  // namespace rk::dshow
