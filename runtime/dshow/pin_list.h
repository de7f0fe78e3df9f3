// Pins of a filter as the graph manager sees them: through IEnumPins, held.
#pragma once

#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"

namespace rk::dshow {

// Every pin the filter's enumerator gives; none when it gives no enumerator.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* pFilter);
// Only the pins that report the wanted direction.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* pFilter, PIN_DIRECTION wanted);

}  // namespace rk::dshow
