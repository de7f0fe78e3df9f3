// CLSID_WMAsfWriter: a sink filter with one input pin per stream of its
// profile (in profile order). Audio pins take 16-bit PCM, video pins take
// RGB32, RGB24, I420 or YV12; each stream is encoded on its own thread to
// the profile's codec, bit rate, frame size and frame rate, and the muxer
// writes the file (temporary file, renamed when complete). The graph gets
// EC_COMPLETE once every input ended and the file is complete, and
// EC_ERRORABORT when encoding or writing fails.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/asfwriter/muxer.h"
#include "runtime/asfwriter/stream_encoder.h"
#include "runtime/asfwriter/profile_stream.h"
#include "runtime/dshow/base/filter.h"

namespace rk::asfwriter {

class AsfWriterFilter;

class WriterInputPin : public rk::dshow::InputPin {
public:
    WriterInputPin(AsfWriterFilter& filter, std::wstring name, ProfileStream ps);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    std::vector<rk::dshow::AmMediaType> MediaTypes() override;

    const ProfileStream& Stream() const { return m_stream; }
    void SetEncoder(StreamEncoder* encoder);
    // End time of the latest sample taken in, and whether the stream ended.
    REFERENCE_TIME Received() const { return m_received; }
    bool Ended() const { return m_ended; }

protected:
    HRESULT OnReceive(IMediaSample* pSample) override;
    HRESULT OnEndOfStream() override;

private:
    ProfileStream m_stream;
    StreamEncoder* m_encoder = nullptr;  // owned by the filter while it runs
    std::atomic<REFERENCE_TIME> m_received = 0;
    std::atomic<bool> m_ended = false;
};

class AsfWriterFilter
    : public rk::dshow::BaseFilter<AsfWriterFilter, IFileSinkFilter2, IConfigAsfWriter, IMediaSeeking> {
public:
    AsfWriterFilter();
    ~AsfWriterFilter() override;

    size_t GetPinCount() override;
    rk::dshow::BasePin* GetPin(size_t n) override;

    // IFileSinkFilter2
    HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    HRESULT SetMode(DWORD dwFlags) override;
    HRESULT GetMode(DWORD* pdwFlags) override;
    // IConfigAsfWriter
    HRESULT ConfigureFilterUsingProfileId(DWORD dwProfileId) override;
    HRESULT GetCurrentProfileId(DWORD* pdwProfileId) override;
    HRESULT ConfigureFilterUsingProfileGuid(REFGUID guidProfile) override;
    HRESULT GetCurrentProfileGuid(GUID* pProfileGuid) override;
    HRESULT ConfigureFilterUsingProfile(IWMProfile* pProfile) override;
    HRESULT GetCurrentProfile(IWMProfile** ppProfile) override;
    HRESULT SetIndexMode(BOOL bIndexFile) override;
    HRESULT GetIndexMode(BOOL* pbIndexFile) override;
    // IMediaSeeking: only the current position, how far every stream got.
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;

protected:
    HRESULT OnActive() override;
    void OnInactive() override;
    void OnStopping() override;

private:
    void StreamEnded(HRESULT hr, const std::string& error);
    void StopEncoders();

    std::wstring m_fileName;
    DWORD m_mode = 0;
    BOOL m_index = TRUE;
    CComPtr<IWMProfile> m_pProfile;
    std::vector<WriterInputPin*> m_pins;                   // current pins, profile order
    std::vector<std::unique_ptr<WriterInputPin>> m_allPins;  // retired pins live on with the filter
    std::unique_ptr<Muxer> m_muxer;
    std::vector<std::unique_ptr<StreamEncoder>> m_encoders;
};

}  // namespace rk::asfwriter
