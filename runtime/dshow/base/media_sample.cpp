/*
 * Keeps a sample's bytes in a vector together with its timing, flags and an optional format
 * change. A producer fills it once, consumers read it through IMediaSample, and the buffer ends in
 * one of two ways: back in its pool when the sample is destroyed, or handed to a consumer that
 * takes it over. The usable length is kept apart from the buffer size and may be smaller.
 */
#include "runtime/dshow/base/media_sample.h"

#include <climits>

namespace rk::dshow {

MediaSample::~MediaSample() {
    // After TakeBuffer m_home is null, so a buffer that was handed over is not given back here as
    // well.
    if (m_home) m_home->Give(std::move(m_data));
}

CComPtr<MediaSample> MediaSample::Create(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop,
                                         bool syncPoint, bool discontinuity,
                                         std::shared_ptr<rk::base::BufferPool> home) {
    auto p = Make(std::move(data), std::move(home));
    // Start 100 with stop 100 keeps the stop time. Start 100 with stop 99 drops it, and GetTime
    // then reports 100 to 101 with S_FALSE.
    p->SetTime(&start, stop >= start ? &stop : nullptr);
    p->m_sync = syncPoint;
    p->m_discontinuity = discontinuity;
    return p;
}

HRESULT MediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_data.data();
    return S_OK;
}

// Clamped because the interface returns a long: where that has 32 bits, a buffer of 3,000,000,000
// bytes reports 2,147,483,647.
long MediaSample::GetSize() { return m_data.size() > LONG_MAX ? LONG_MAX : static_cast<long>(m_data.size()); }

// VFW_E_SAMPLE_TIME_NOT_SET without times; S_FALSE with a start time only,
// the stop then reading as start + 1.
HRESULT MediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!m_hasStart) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    *pTimeEnd = m_hasStop ? m_stop : m_start + 1;
    return m_hasStop ? S_OK : S_FALSE;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    m_hasStart = pTimeStart != nullptr;
    // A stop time without a start time is dropped, so m_hasStop implies m_hasStart.
    m_hasStop = m_hasStart && pTimeEnd != nullptr;
    m_start = m_hasStart ? *pTimeStart : 0;
    m_stop = m_hasStop ? *pTimeEnd : 0;
    return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_sync = bIsSyncPoint != FALSE;
    return S_OK;
}
HRESULT MediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL bIsPreroll) {
    m_preroll = bIsPreroll != FALSE;
    return S_OK;
}

long MediaSample::GetActualDataLength() { return static_cast<long>(m_actual); }

HRESULT MediaSample::SetActualDataLength(long lLen) {
    // The sign is tested first, since a negative length cast to size_t would become a huge value.
    // The buffer is never grown here.
    if (lLen < 0 || static_cast<size_t>(lLen) > m_data.size()) return VFW_E_BUFFER_OVERFLOW;
    m_actual = static_cast<size_t>(lLen);
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE with a null pointer means no format change. Otherwise the caller owns the new record
    // and frees it with DeleteMediaType.
    if (!m_type) return S_FALSE;
    *ppMediaType = CreateMediaType(m_type->Get());
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (pMediaType)
        m_type.emplace(*pMediaType);
    else
        m_type.reset();
    return S_OK;
}

HRESULT MediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!m_hasMediaTime) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaStop;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    // Media times count only as a pair; passing null for either one clears both.
    m_hasMediaTime = pTimeStart && pTimeEnd;
    m_mediaStart = m_hasMediaTime ? *pTimeStart : 0;
    m_mediaStop = m_hasMediaTime ? *pTimeEnd : 0;
    return S_OK;
}

HRESULT MediaSample::TakeBuffer(rk::base::SharedBytes* pBytes) {
    if (!pBytes) return E_POINTER;
    // One reference: the caller's, so no one else can read the bytes later.
    if (References() != 1 || m_data.empty() || m_actual != m_data.size()) return S_FALSE;
    *pBytes = rk::base::Share(std::move(m_data), std::move(m_home));
    // Leaves the sample empty but valid: GetPointer and the lengths now describe no bytes, and the
    // pool reference has gone with the buffer.
    m_data = {};
    m_home = nullptr;
    m_actual = 0;
    return S_OK;
}

// The span holds no reference on the sample, so it must not outlive the sample or its buffer.
std::span<const BYTE> SampleBytes(IMediaSample* pSample) {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    long size = pSample->GetActualDataLength();
    // A negative length must be caught before the cast, which would turn it into a huge span.
    if (!data || size <= 0) return {};
    return {data, static_cast<size_t>(size)};
}

}  // namespace rk::dshow
