// The HRESULT of a failed open, read or write, from its errno value.
#pragma once

#include "platform/types.h"

namespace rk::base {

HRESULT HresultFromErrno(int err, bool bWriting);

}  // namespace rk::base
