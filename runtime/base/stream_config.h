// The media type of a stream configuration, read the one way every
// component reads it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/wmsdk.h"

namespace rk::base {

// A WM_MEDIA_TYPE and its format block in one aligned buffer.
class ConfigMediaType {
public:
    const WM_MEDIA_TYPE& Get() const { return *reinterpret_cast<const WM_MEDIA_TYPE*>(m_buffer.data()); }
    WM_MEDIA_TYPE& Get() { return *reinterpret_cast<WM_MEDIA_TYPE*>(m_buffer.data()); }

    // GetMediaType's failure, or S_FALSE when the size it gives is smaller
    // than the record or larger than a profile's type can be (1 MiB).
    HRESULT Read(IWMMediaProps* pProps);

private:
    std::vector<std::max_align_t> m_buffer;
};

}  // namespace rk::base
