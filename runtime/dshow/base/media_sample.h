// A media sample that owns its bytes: data, start/stop times, sync point,
// discontinuity and preroll flags, and an optional media type change.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/dshow.h"
#include "runtime/base/buffer_pool.h"
#include "runtime/com/object.h"
#include "runtime/dshow/base/am_media_type.h"

// Offered by this runtime's own samples: a consumer that keeps the bytes
// longer than the sample (an encoder holding pictures) takes them over
// instead of copying them, when nobody else can see the sample any more.
struct IRkSampleBuffer : IUnknown {
    // S_OK with the sample's bytes, which it gives up (its buffer is empty
    // afterwards), when the caller's reference is the only one and the
    // actual length is the whole buffer; S_FALSE, taking nothing, otherwise.
    virtual HRESULT TakeBuffer(rk::base::SharedBytes* pBytes) = 0;

protected:
    ~IRkSampleBuffer() = default;
};
RK_DECLARE_IID(IRkSampleBuffer, 0x0E10);

namespace rk::dshow {

class MediaSample : public rk::com::Object<MediaSample, IMediaSample, IRkSampleBuffer> {
public:
    // A sample whose buffer holds `data` (its whole size is the actual
    // length); the buffer goes back to `home`, when given, at the end.
    explicit MediaSample(std::vector<BYTE> data = {}, std::shared_ptr<rk::base::BufferPool> home = nullptr)
        : m_data(std::move(data)), m_actual(m_data.size()), m_home(std::move(home)) {}
    ~MediaSample() override;

    // Convenience for producers: a filled, timed sample. stop < start means
    // "no stop time".
    static CComPtr<MediaSample> Create(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop,
                                       bool syncPoint, bool discontinuity = false,
                                       std::shared_ptr<rk::base::BufferPool> home = nullptr);

    std::vector<BYTE>& Buffer() { return m_data; }

    HRESULT GetPointer(BYTE** ppBuffer) override;
    long GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL bIsPreroll) override;
    long GetActualDataLength() override;
    HRESULT SetActualDataLength(long lLen) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    HRESULT TakeBuffer(rk::base::SharedBytes* pBytes) override;

private:
    std::vector<BYTE> m_data;
    size_t m_actual;
    std::shared_ptr<rk::base::BufferPool> m_home;
    bool m_hasStart = false;
    bool m_hasStop = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    bool m_hasMediaTime = false;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaStop = 0;
    bool m_sync = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    std::optional<AmMediaType> m_type;
};

// The bytes any sample carries; empty when it has no buffer or no length.
std::span<const BYTE> SampleBytes(IMediaSample* pSample);

}  // namespace rk::dshow
