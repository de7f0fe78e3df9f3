/*
 * Takes over a sample's buffer when the sample gives it up, and copies its bytes otherwise.
 */
#include "runtime/asfwriter/held_picture.h"

#include "runtime/dshow/base/media_sample.h"

namespace rk::asfwriter {

rk::base::SharedBytes HoldPicture(CComPtr<IMediaSample> sample) {
    if (!sample) return std::make_shared<const std::vector<BYTE>>();
    if (CComQIPtr<IRkSampleBuffer> buffer{sample}) {
        sample.Release();  // the query's reference is the one left
        rk::base::SharedBytes bytes;
        if (buffer->TakeBuffer(&bytes) == S_OK) return bytes;
        // The sample pointer was released above, so it is fetched again for the copy.
        buffer.QueryInterface(&sample);
    }
    const std::span<const BYTE> bytes = rk::dshow::SampleBytes(sample);
    return std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
}

}  // namespace rk::asfwriter
