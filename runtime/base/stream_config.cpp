#include "runtime/base/stream_config.h"

namespace rk::base {

HRESULT ConfigMediaType::Read(IWMMediaProps* pProps) {
    m_buffer.clear();
    DWORD cb = 0;
    HRESULT hr = pProps->GetMediaType(nullptr, &cb);
    if (FAILED(hr)) return hr;
    // The size is the profile's own, not read from a file.
    if (cb < sizeof(WM_MEDIA_TYPE) || cb > (1u << 20)) return S_FALSE;
    m_buffer.assign((cb + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
    hr = pProps->GetMediaType(&Get(), &cb);
    if (FAILED(hr)) m_buffer.clear();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace rk::base
