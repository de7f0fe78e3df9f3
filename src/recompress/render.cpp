// Construction, Init (probe, timeline, render engine, writer filter and the
// connections by refused connections) and Run (the 200 ms event poll).
#include "errors/exception.h"
#include "graph/graph.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"
#include "progress/progress_line.h"
#include "recompress/recompressor.h"

CRecompressor::CRecompressor() = default;

// Lets go of the timeline from the leaves up: tracks, groups, the timeline itself, and last the
// render engine that was pointed at it.
CRecompressor::~CRecompressor() {
    m_pATrackObj.Release();
    m_pVTrackObj.Release();
    m_pAGroupObj.Release();
    m_pVGroupObj.Release();
    m_mtVideo.Release();
    m_mtAudio.Release();
    m_vInputInfo.clear();
    m_pTimeLine.Release();
    m_pRenderEngine.Release();
}

// Has to succeed before Run, which takes its graph from the render engine set up here. Probing
// comes first because the timeline needs each input's length and the group types.
void CRecompressor::Init(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile, int nProfile) {
    m_vwsInFiles = vwsInFiles;
    m_wsOutFile = wsOutFile;
    ProbeInputs();

    CHECK_HR(m_pTimeLine.CoCreateInstance(CLSID_AMTimeline));
    CHECK_HR(m_pRenderEngine.CoCreateInstance(CLSID_RenderEngine));
    CHECK_HR(m_pRenderEngine->SetTimelineObject(m_pTimeLine));
    m_pRenderEngine->SetDynamicReconnectLevel(CONNECTF_DYNAMIC_NONE);
    // Both groups are built below without a further test, so the inputs together must offer audio
    // and video; a single input may lack one of them.
    ASSERT_EX(m_bAudio && m_bVideo);

    // The video group is added first and so is group 0 when the output pins are fetched; audio is
    // group 1. Swapping the two blocks would swap the pins.
    CreateGroupWithTrack(m_pVGroupObj, m_pVTrackObj, m_mtVideo);
    QI_ASSERT(IAMTimelineTrack, pVTrack, m_pVTrackObj);
    double fStart = 0.0;
    for (size_t k = 0; k < m_vwsInFiles.size(); ++k) {
        if (m_vInputInfo[k].bVideo) AddSourceClip(pVTrack, m_vwsInFiles[k], fStart, m_vInputInfo[k].fLen);
        // The start moves on even past an input without video, which keeps both tracks in step.
        // With lengths of 10, 5 and 8 seconds the third clip starts at 15 whether or not the
        // second one is on this track.
        fStart += m_vInputInfo[k].fLen;
    }

    CreateGroupWithTrack(m_pAGroupObj, m_pATrackObj, m_mtAudio);
    QI_ASSERT(IAMTimelineTrack, pATrack, m_pATrackObj);
    fStart = 0.0;
    for (size_t k = 0; k < m_vwsInFiles.size(); ++k) {
        if (m_vInputInfo[k].bAudio) AddSourceClip(pATrack, m_vwsInFiles[k], fStart, m_vInputInfo[k].fLen);
        fStart += m_vInputInfo[k].fLen;
    }

    CComPtr<IGraphBuilder> pGraph;
    CGraph g(true);
    CComPtr<IPin> pPinAudio;
    CComPtr<IPin> pPinVideo;
    CComPtr<IBaseFilter> pASF;
    CComPtr<IWMProfileManager> pProfileManager;
    CComPtr<IWMProfile> pProfile;

    // The front end has to be built before its graph and the groups' output pins can be fetched.
    CHECK_HR(m_pRenderEngine->ConnectFrontEnd());
    CHECK_HR(m_pRenderEngine->GetFilterGraph(&pGraph));
    g.SetGraph(pGraph);
    CHECK_HR(m_pRenderEngine->GetGroupOutputPin(0, &pPinVideo));
    CHECK_HR(m_pRenderEngine->GetGroupOutputPin(1, &pPinAudio));
    ASSERT_EX(pPinVideo && pPinAudio);

    pASF = g.AddSinkFilter(CLSID_WMAsfWriter, m_wsOutFile.c_str(), L"ASF");
    QI_ASSERT(IConfigAsfWriter, pConfig, pASF);
    CHECK_HR(WMCreateProfileManager(&pProfileManager));
    QI_ASSERT(IWMProfileManager2, pProfileManager2, pProfileManager);
    // The version selects the set of system profiles that nProfile counts in, so it has to be set
    // before the load.
    CHECK_HR(pProfileManager2->SetSystemProfileVersion(WMT_VER_8_0));
    CHECK_HR(pProfileManager->LoadSystemProfile(nProfile, &pProfile));
    CHECK_HR(pConfig->ConfigureFilterUsingProfile(pProfile));
    // Configuring the filter changes its input pins, so they are read anew before being counted.
    // Exactly two are needed, one for each group.
    g.RefreshPins(L"ASF");
    ASSERT_EX(g.GetPinCount(L"ASF", PINDIR_INPUT) == 2);

    // The profile decides which writer pin takes which kind; a pin refuses
    // the other kind and an occupied pin refuses everything.
    HRESULT hr = E_FAIL;
    for (UINT i = 0; i < 2; ++i) {
        CComPtr<IPin> pPin = g.GetPin(L"ASF", i, PINDIR_INPUT);
        hr = pGraph->Connect(pPinVideo, pPin);
        pPin.Release();
        if (SUCCEEDED(hr)) break;
    }
    ASSERT_EX(SUCCEEDED(hr));
    hr = E_FAIL;
    // If video took pin 0, audio is refused there and lands on pin 1; if video was refused at pin
    // 0 and took pin 1, audio connects at once.
    for (UINT i = 0; i < 2; ++i) {
        CComPtr<IPin> pPin = g.GetPin(L"ASF", i, PINDIR_INPUT);
        hr = pGraph->Connect(pPinAudio, pPin);
        pPin.Release();
        if (SUCCEEDED(hr)) break;
    }
    ASSERT_EX(SUCCEEDED(hr));
}

void CRecompressor::Run() {
    CGraph g(true);
    CComPtr<IGraphBuilder> pGraph;
    CHECK_HR(m_pRenderEngine->GetFilterGraph(&pGraph));
    g.SetGraph(pGraph);
    QI_ASSERT(IMediaEvent, pEvent, pGraph);
    QI_ASSERT(IMediaControl, pControl, pGraph);
    QI_ASSERT(IMediaSeeking, pMS, pGraph);
    QI_ASSERT(IMediaFilter, pMF, pGraph);
    // Without a reference clock the graph runs as fast as its filters can work instead of at
    // playback speed.
    pMF->SetSyncSource(NULL);
    CHECK_HR(pControl->Run());
    HANDLE hEvent = NULL;
    CHECK_HR(pEvent->GetEventHandle((OAEVENT *)&hEvent));

    double fTotalLen = 0.0;
    for (const InputInfo& info : m_vInputInfo) fTotalLen += info.fLen;
    CProgressLine progress;
    // The lengths are in seconds and UNITS is 10,000,000 a second, so 90 seconds of input give
    // 900,000,000.
    progress.Begin(static_cast<LONGLONG>(fTotalLen * UNITS));
    long levCode = 0;
    HRESULT hrAbort = S_OK;
    for (;;) {
        // Progress only: a graph that cannot tell its position shows none.
        LONGLONG llPosition = 0;
        if (SUCCEEDED(pMS->GetCurrentPosition(&llPosition))) progress.Update(llPosition);
        LONG_PTR lp1 = 0;
        LONG_PTR lp2 = 0;
        // A timeout of 0 means no waiting: each pass takes at most one event, and levCode keeps
        // its last value when none is queued.
        if (pEvent->GetEvent(&levCode, &lp1, &lp2, 0) == S_OK) {
            CHECK_HR(pEvent->FreeEventParams(levCode, lp1, lp2));
            // The first parameter of an abort is the failure that caused it.
            if (levCode == EC_USERABORT || levCode == EC_ERRORABORT) hrAbort = static_cast<HRESULT>(lp1);
        }
        if (levCode == EC_COMPLETE) break;
        Sleep(200);
        if (levCode == EC_USERABORT || levCode == EC_ERRORABORT) break;
    }
    // The line is erased before the abort exception below can leave, so the error text does not
    // run into it.
    progress.End();
    CHECK_HR(pControl->Stop());
    // An aborted graph did not write the whole output, so the run must not
    // end as a success.
    if (levCode == EC_USERABORT || levCode == EC_ERRORABORT) {
        bool bUser = levCode == EC_USERABORT;
        // When the event brought no failure code, E_ABORT or E_FAIL takes its place, so the
        // exception carries a failure in either case.
        throw Exception(FAILED(hrAbort) ? hrAbort : (bUser ? E_ABORT : E_FAIL), "Recompression aborted (%s)",
                        bUser ? "EC_USERABORT" : "EC_ERRORABORT");
    }
    pMF.Release();
    pMS.Release();
    pControl.Release();
    pEvent.Release();
    pGraph.Release();
}
