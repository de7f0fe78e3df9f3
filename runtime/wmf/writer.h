// The media-format writer made by WMCreateWriter. It takes compressed stream
// samples only (every input is set with null properties): the output has the
// profile's streams, numbers, media types and buffer windows, the codec list
// and attributes given through IWMHeaderInfo3, and a preroll of the largest
// buffer window. The file is written through the ASF writer, to a temporary
// file that replaces the target only at EndWriting.
#pragma once

#include <memory>
#include <string>

#include "platform/wmsdk.h"
#include "runtime/asf/file_writer.h"
#include "runtime/base/mutex.h"
#include "runtime/com/object.h"
#include "runtime/wmf/header_info.h"

namespace rk::wmf {

// The ASF description of one profile stream; fails when the stream's media
// type cannot be stored.
HRESULT StreamPropsFromConfig(IWMStreamConfig* pConfig, asf::StreamProps& stream);

class CWriter final : public rk::com::Object<CWriter, IWMWriter, IWMWriterAdvanced, HeaderInfo> {
public:
    CWriter();
    ~CWriter() override;

    HRESULT SetProfileByID(REFGUID guidProfile) override;
    HRESULT SetProfile(IWMProfile* pProfile) override;
    HRESULT SetOutputFilename(const WCHAR* pwszFilename) override;
    HRESULT GetInputCount(DWORD* pcInputs) override;
    HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) override;
    HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) override;
    HRESULT BeginWriting() override;
    HRESULT EndWriting() override;
    HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) override;
    HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags, INSSBuffer* pSample) override;
    HRESULT Flush() override;

    HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsStreamTime, DWORD msSampleSendTime, QWORD cnsSampleDuration,
                              DWORD dwFlags, INSSBuffer* pSample) override;
    HRESULT SetLiveSource(BOOL fIsLiveSource) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT GetWriterTime(QWORD* pcnsCurrentTime) override;
    HRESULT SetSyncTolerance(DWORD msWindow) override;
    HRESULT GetSyncTolerance(DWORD* pmsWindow) override;

private:
    asf::WriterConfig MakeConfig() const REQUIRES(m_mutex);
    HRESULT Write(WORD wStreamNum, QWORD cnsTime, QWORD cnsDuration, DWORD dwFlags, INSSBuffer* pSample)
        EXCLUDES(m_mutex);

    base::Mutex m_mutex;
    std::vector<asf::StreamProps> m_streams GUARDED_BY(m_mutex);  // from the profile, in its order
    // Languages, exclusions, priorities, bandwidth sharing.
    asf::WriterConfig m_groups GUARDED_BY(m_mutex);
    bool m_bHaveProfile GUARDED_BY(m_mutex) = false;
    std::string m_path GUARDED_BY(m_mutex);
    std::unique_ptr<asf::Writer> m_pFile GUARDED_BY(m_mutex);  // while writing
    QWORD m_cnsWriterTime GUARDED_BY(m_mutex) = 0;
    DWORD m_msSyncTolerance GUARDED_BY(m_mutex) = 3000;
};

}  // namespace rk::wmf
