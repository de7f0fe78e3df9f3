// The writer's position for progress reports: the least end time that its
// running streams have taken in (a stream that ended no longer holds the
// others back). Positions cannot be changed.
#include <algorithm>

#include "runtime/asfwriter/asf_writer_filter.h"

namespace rk::asfwriter {

HRESULT AsfWriterFilter::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT AsfWriterFilter::GetDuration(LONGLONG*) { return E_NOTIMPL; }

HRESULT AsfWriterFilter::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    std::lock_guard lock(StateLock());
    LONGLONG running = -1, ended = 0;
    for (const WriterInputPin* pin : m_pins) {
        LONGLONG t = pin->Received();
        if (pin->Ended())
            ended = std::max(ended, t);
        else
            running = running < 0 ? t : std::min(running, t);
    }
    *pCurrent = running < 0 ? ended : running;
    return S_OK;
}

HRESULT AsfWriterFilter::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT AsfWriterFilter::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }

}  // namespace rk::asfwriter
