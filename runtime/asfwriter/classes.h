// The ASF writer filter, as the class table creates it.
#pragma once

#include "platform/types.h"

namespace rk::asfwriter {

HRESULT CreateAsfWriterFilter(REFIID riid, void** ppv);

}  // namespace rk::asfwriter
