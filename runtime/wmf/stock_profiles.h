// The catalogue of stock ("system") profiles that the profile manager
// serves: version 8.0 profiles with Windows Media Video 7/8 (WMV1/WMV2) and
// Windows Media Audio 2 (format tag 0x0161). The last one is the general
// purpose default. Format blocks carry no codec data: the encoder supplies
// it when it writes.
#pragma once

#include <cstddef>

#include "runtime/wmf/profile.h"

namespace rk::wmf {

std::size_t StockProfileCount();

// The profile at index (< StockProfileCount()) as data.
ProfileSpec StockProfileSpec(std::size_t index);

}  // namespace rk::wmf
