// Joins Windows Media files without decoding: one reader per input hands over
// compressed samples, one writer set up with the first input's profile writes
// them with each input's timestamps shifted behind the inputs before it. The
// object is also the readers' callback.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"
#include "progress/progress_line.h"

// What one stream of one input is: its exact media type (structure followed
// by its format block), its VBR flag and its buffer window.
struct StreamInfo {
    std::vector<BYTE> vbMediaType;
    BOOL bVBREnabled = FALSE;
    DWORD dwStreamBufferWindow = 0;

    WM_MEDIA_TYPE* GetWMT() { return reinterpret_cast<WM_MEDIA_TYPE*>(vbMediaType.data()); }
    const WM_MEDIA_TYPE* GetWMT() const { return reinterpret_cast<const WM_MEDIA_TYPE*>(vbMediaType.data()); }
};

class CDirectConcatenator : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
public:
    CDirectConcatenator();
    virtual ~CDirectConcatenator();
    CDirectConcatenator(const CDirectConcatenator&) = delete;
    CDirectConcatenator& operator=(const CDirectConcatenator&) = delete;

    void Init(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile);
    void Run();
    void CloseReaders();

    // IUnknown (shared by both interfaces)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IWMStatusCallback / IWMReaderCallback
    HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue, void* pvContext) override;
    HRESULT OnSample(DWORD dwOutputNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                     INSSBuffer* pSample, void* pvContext) override;

    // IWMReaderCallbackAdvanced
    HRESULT OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                           INSSBuffer* pSample, void* pvContext) override;
    HRESULT OnTime(QWORD cnsCurrentTime, void* pvContext) override;
    HRESULT OnStreamSelection(WORD wStreamCount, WORD* pStreamNumbers, WMT_STREAM_SELECTION* pSelections,
                              void* pvContext) override;
    HRESULT OnOutputPropsChanged(DWORD dwOutputNum, WM_MEDIA_TYPE* pMediaType, void* pvContext) override;
    HRESULT AllocateForStream(WORD wStreamNum, DWORD cbBuffer, INSSBuffer** ppBuffer, void* pvContext) override;
    HRESULT AllocateForOutput(DWORD dwOutputNum, DWORD cbBuffer, INSSBuffer** ppBuffer, void* pvContext) override;

    // Matching helpers, usable on their own.
    static void NormalizeVbrMediaType(WM_MEDIA_TYPE* pType, BOOL bVBREnabled);
    static bool MediaTypesEqual(const WM_MEDIA_TYPE* pA, const WM_MEDIA_TYPE* pB);

    // The running-input index is a signed 16-bit number.
    static constexpr size_t MAX_INPUT_FILES = 32767;

private:
    using StreamMap = std::map<WORD, WORD>;
    using StreamInfoMap = std::map<WORD, StreamInfo>;

    void CreateReadersAndWriter();
    void OpenInputs();
    bool IsProtected(std::wstring wsFileName);
    void GetStreamInfo(StreamInfo& rStreamInfo, CComPtr<IWMStreamConfig> pStream);
    void MatchStreams();
    void CombineBufferWindows();
    void ApplyBufferWindows();
    void ConfigureReadersAndWriter();
    void CopyCodecInfo(CComPtr<IWMHeaderInfo> pWHdrInfo, CComPtr<IWMHeaderInfo> pRHdrInfo);

    void Signal(HRESULT hr);
    HRESULT WriteSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                        INSSBuffer* pSample);
    HRESULT StartClock();
    QWORD TotalInputDuration();

    std::vector<std::wstring> m_vwsInFiles;
    CComPtr<IWMWriterAdvanced> m_pWriterAdv;
    CComPtr<IWMWriter> m_pWriter;
    std::vector<CComPtr<IWMProfile>> m_pProfiles;
    std::vector<CComPtr<IWMReaderAdvanced>> m_pReadersAdv;
    std::vector<CComPtr<IWMReader>> m_pReaders;
    DWORD m_dwStreamCount;
    std::vector<StreamMap> m_StreamMap;
    std::vector<StreamInfoMap> m_StreamInfos;
    BOOL m_bEndOfFile;
    QWORD m_qwClockTime;
    QWORD m_qwTotalTime;
    HANDLE m_hAsyncEvent;
    SHORT m_nCurrentFile;
    std::wstring m_wsOutFile;
    LONG m_cRef;
    CRITICAL_SECTION m_cs;
    HRESULT m_hrAsync;
    CProgressLine m_progress;
};
