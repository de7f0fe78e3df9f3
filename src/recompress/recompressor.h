// The recompression road: probes the inputs, lays them end to end on an
// editing timeline (one video group, one audio group), lets the render
// engine build the graph and encodes it with a stock profile through the
// ASF writer filter.
#pragma once

#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "platform/qedit.h"

// An owning AM_MEDIA_TYPE: deep copies, format block from the COM task
// allocator. Hand &mt to any call that takes an AM_MEDIA_TYPE*.
class COwnedMediaType : public AM_MEDIA_TYPE {
public:
    COwnedMediaType();
    COwnedMediaType(const COwnedMediaType& mt);
    COwnedMediaType& operator=(const COwnedMediaType& mt);
    ~COwnedMediaType();

    void Release();

private:
    void CopyFrom(const AM_MEDIA_TYPE& mt);
};

// What probing found out about one input file.
struct InputInfo {
    bool bAudio = false;
    bool bVideo = false;
    COwnedMediaType mtAudio;
    COwnedMediaType mtVideo;
    double fLen = 0.0;
};

class CRecompressor {
public:
    CRecompressor();
    ~CRecompressor();
    CRecompressor(const CRecompressor&) = delete;
    CRecompressor& operator=(const CRecompressor&) = delete;

    void Init(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile, int nProfile);
    void Run();

    // Read access for tests and diagnostics.
    const std::vector<InputInfo>& GetInputInfo() const { return m_vInputInfo; }
    IAMTimeline* GetTimeline() const { return m_pTimeLine; }

private:
    void ProbeInputs();
    bool ProbeStream(REFCLSID clsidRenderer, const std::wstring& wsFile, COwnedMediaType* pmt);
    void CreateGroupWithTrack(CComPtr<IAMTimelineObj>& pGroupObj, CComPtr<IAMTimelineObj>& pTrackObj,
                              COwnedMediaType& mt);
    void AddSourceClip(CComPtr<IAMTimelineTrack>& rpTrack, const std::wstring& wsSrc, double fStart, double fLen);

    std::vector<std::wstring> m_vwsInFiles;
    std::wstring m_wsOutFile;
    CComPtr<IRenderEngine> m_pRenderEngine;
    CComPtr<IAMTimeline> m_pTimeLine;
    std::vector<InputInfo> m_vInputInfo;
    COwnedMediaType m_mtAudio;
    COwnedMediaType m_mtVideo;
    bool m_bAudio = false;
    bool m_bVideo = false;
    CComPtr<IAMTimelineObj> m_pVGroupObj;
    CComPtr<IAMTimelineObj> m_pAGroupObj;
    CComPtr<IAMTimelineObj> m_pVTrackObj;
    CComPtr<IAMTimelineObj> m_pATrackObj;
};
