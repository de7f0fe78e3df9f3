// Input probing: length from the media detector, audio and video presence
// and their decoded types from trial connections to the stock renderers.
#include "errors/exception.h"
#include "errors/se_translator.h"
#include "graph/graph.h"
#include "recompress/recompressor.h"

void CRecompressor::ProbeInputs() {
    CSeTranslatorScope seScope;
    const size_t n = m_vwsInFiles.size();
    for (size_t i = 0; i < n; ++i) {
        InputInfo wmi;
        CComPtr<IMediaDet> pDet;
        CHECK_HR(pDet.CoCreateInstance(CLSID_MediaDet));
        CHECK_HR(pDet->put_Filename(CComBSTR(m_vwsInFiles[i].c_str())));
        CHECK_HR(pDet->get_StreamLength(&wmi.fLen));
        wmi.bAudio = ProbeStream(CLSID_DSoundRender, m_vwsInFiles[i], &wmi.mtAudio);
        wmi.bVideo = ProbeStream(CLSID_VideoRenderer, m_vwsInFiles[i], &wmi.mtVideo);
        // The first input that has audio sets the type of the whole audio group; the types of
        // later inputs stay in their own InputInfo. Video works the same way.
        if (!m_bAudio && wmi.bAudio) {
            m_bAudio = true;
            m_mtAudio = wmi.mtAudio;
        }
        if (!m_bVideo && wmi.bVideo) {
            m_bVideo = true;
            m_mtVideo = wmi.mtVideo;
        }
        m_vInputInfo.push_back(wmi);
        ASSERT_EX(wmi.bAudio || wmi.bVideo);
        pDet.Release();
    }
}

// Builds a throwaway graph of the file's source and one renderer, and tries the source's output
// pins in turn. The type agreed on by the first connection that succeeds is handed back in *pmt;
// without one, *pmt stays untouched.
bool CRecompressor::ProbeStream(REFCLSID clsidRenderer, const std::wstring& wsFile, COwnedMediaType* pmt) {
    CGraph g(true);
    g.AddFilter(clsidRenderer, L"RENDER");
    g.AddSourceFilter(wsFile.c_str(), L"SRC", false, CLSID_NULL);
    bool bConnected = false;
    for (UINT i = 0; i < g.GetPinCount(L"SRC", PINDIR_OUTPUT); ++i) {
        try {
            g.Connect(L"SRC", L"RENDER", NULL, i, 0);
            // Connect throws on a refusal, which here just means trying the next pin.
            bConnected = true;
            break;
        } catch (Exception&) {
        }
    }
    if (!bConnected) return false;
    CComPtr<IPin> pPin = g.GetPin(L"RENDER", 0, PINDIR_INPUT);
    pPin->ConnectionMediaType(pmt);
    pPin.Release();
    return true;
}
