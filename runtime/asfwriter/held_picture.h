// A pin's picture for the video chunks, which hold it a while.
#pragma once

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "runtime/base/buffer_pool.h"

namespace rk::asfwriter {

// The sample's own bytes when nobody else holds the sample (nothing is
// copied, and the bytes go back to the sample's producer when the chunks
// are done with them); otherwise a copy of its actual data, so that a
// shared sample is not emptied under its other holders and goes back to
// them at once.
rk::base::SharedBytes HoldPicture(CComPtr<IMediaSample> sample);

}  // namespace rk::asfwriter
