// Opening and checking the inputs, describing their streams, and mapping
// every input's streams onto the first input's.
#include <set>

#include "direct/direct_concatenator.h"
#include "errors/exception.h"
#include "platform/dshow.h"

// Opens each input in turn, records a description of each of its streams, and then pairs the
// streams of later inputs with those of the first. The descriptions are keyed by stream number and
// hold a private copy of the media type, with the bit rate cleared for VBR streams so that it does
// not count in the comparison. The resulting map leads from an input's stream number to the
// output's. A protected file or a stream without a partner ends the set-up with an exception.
void CDirectConcatenator::OpenInputs() {
    m_StreamInfos.resize(m_vwsInFiles.size());
    for (size_t i = 0; i < m_vwsInFiles.size(); ++i) {
        if (IsProtected(m_vwsInFiles[i])) throw Exception(E_ACCESSDENIED, "One or more input files are protected!");

        // Open finishes asynchronously: OnStatus stores the result in m_hrAsync and sets the
        // event, so the result is valid only after the wait.
        CHECK_HR(m_pReaders[i]->Open(m_vwsInFiles[i].c_str(), this, 0));
        WaitForSingleObject(m_hAsyncEvent, INFINITE);
        CHECK_STATUS(m_hrAsync, "Open file for profile check");

        QI_ASSERT(IWMProfile, pProfile, m_pReaders[i]);
        m_pProfiles.push_back(pProfile);

        DWORD dwStreamCount = 0;
        // The first input's count becomes the reference in m_dwStreamCount; a later input may not
        // have fewer streams.
        CHECK_HR(pProfile->GetStreamCount(i ? &dwStreamCount : &m_dwStreamCount));
        ASSERT_EX(!i || dwStreamCount >= m_dwStreamCount);
        if (!i) dwStreamCount = m_dwStreamCount;

        for (DWORD j = 0; j < dwStreamCount; ++j) {
            CComPtr<IWMStreamConfig> pStream;
            CHECK_HR(pProfile->GetStream(j, &pStream));
            WORD wStreamNum = 0;
            CHECK_HR(pStream->GetStreamNumber(&wStreamNum));
            GetStreamInfo(m_StreamInfos[i][wStreamNum], pStream);
        }
    }
}

bool CDirectConcatenator::IsProtected(std::wstring wsFileName) {
    CComPtr<IWMMetadataEditor> pEditor;
    CHECK_HR(WMCreateEditor(&pEditor));
    CHECK_HR(pEditor->Open(wsFileName.c_str()));
    QI_ASSERT(IWMHeaderInfo, pHeaderInfo, pEditor);

    WORD wStreamNum = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_BOOL;
    BYTE value[4] = {0, 0, 0, 0};
    WORD cbLength = sizeof(value);
    // Stream number 0 asks for the file-level attribute. A failed query throws, so it never passes
    // for "not protected".
    CHECK_HR(pHeaderInfo->GetAttributeByName(&wStreamNum, g_wszWMProtected, &type, value, &cbLength));
    return value[0] != 0;
}

void CDirectConcatenator::GetStreamInfo(StreamInfo& rStreamInfo, CComPtr<IWMStreamConfig> pStream) {
    QI_ASSERT(IWMMediaProps, pProps, pStream);
    QI_ASSERT(IWMPropertyVault, pPropertyVault, pStream);

    WMT_ATTR_DATATYPE type = WMT_TYPE_BOOL;
    DWORD cbVbr = sizeof(rStreamInfo.bVBREnabled);
    if (FAILED(pPropertyVault->GetPropertyByName(g_wszVBREnabled, &type,
                                                 reinterpret_cast<BYTE*>(&rStreamInfo.bVBREnabled), &cbVbr))) {
        // A stream whose property cannot be read counts as not VBR and keeps its bit rate in the
        // comparison.
        rStreamInfo.bVBREnabled = FALSE;
    }

    DWORD cbMediaType = 0;
    CHECK_HR(pProps->GetMediaType(NULL, &cbMediaType));
    // The structure itself must fit before its fields can be read.
    ASSERT_EX(cbMediaType >= sizeof(WM_MEDIA_TYPE));
    rStreamInfo.vbMediaType.assign(cbMediaType, 0);
    CHECK_HR(pProps->GetMediaType(rStreamInfo.GetWMT(), &cbMediaType));
    // Only the copy in rStreamInfo is changed; the profile keeps its real bit rate.
    NormalizeVbrMediaType(rStreamInfo.GetWMT(), rStreamInfo.bVBREnabled);
    CHECK_HR(pStream->GetBufferWindow(&rStreamInfo.dwStreamBufferWindow));
}

// Two VBR audio streams with 16000 and 20000 average bytes per second both end up with 0 and can
// match, while without the VBR flag they would stay different. The format block's size is checked
// before the cast, and other format types are left alone.
void CDirectConcatenator::NormalizeVbrMediaType(WM_MEDIA_TYPE* pType, BOOL bVBREnabled) {
    if (!bVBREnabled || !pType->pbFormat) return;
    if (pType->formattype == FORMAT_VideoInfo && pType->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        reinterpret_cast<VIDEOINFOHEADER*>(pType->pbFormat)->dwBitRate = 0;
    } else if (pType->formattype == FORMAT_WaveFormatEx && pType->cbFormat >= sizeof(WAVEFORMATEX)) {
        reinterpret_cast<WAVEFORMATEX*>(pType->pbFormat)->nAvgBytesPerSec = 0;
    }
}

bool CDirectConcatenator::MediaTypesEqual(const WM_MEDIA_TYPE* pA, const WM_MEDIA_TYPE* pB) {
    // Fields are compared one by one because pbFormat is an address and differs even between equal
    // types.
    if (pA->majortype != pB->majortype || pA->subtype != pB->subtype ||
        pA->bFixedSizeSamples != pB->bFixedSizeSamples || pA->bTemporalCompression != pB->bTemporalCompression ||
        pA->lSampleSize != pB->lSampleSize || pA->formattype != pB->formattype || pA->cbFormat != pB->cbFormat) {
        return false;
    }
    if (pA->cbFormat == 0) return true;
    // With a null format pointer on either side, the types are equal only if both are null.
    if (!pA->pbFormat || !pB->pbFormat) return pA->pbFormat == pB->pbFormat;
    return std::memcmp(pA->pbFormat, pB->pbFormat, pA->cbFormat) == 0;
}

void CDirectConcatenator::MatchStreams() {
    m_StreamMap.resize(m_vwsInFiles.size());

    DWORD n = 0;
    for (auto it = m_StreamInfos[0].begin(); it != m_StreamInfos[0].end() && n < m_dwStreamCount; ++it, ++n) {
        m_StreamMap[0][it->first] = it->first;
    }

    for (size_t i = 1; i < m_StreamInfos.size(); ++i) {
        // Each stream of the first input can be taken once per input. With two identical audio
        // streams 1 and 2 in both files, the map becomes 1 to 1 and 2 to 2, not both to 1.
        std::set<WORD> usedStreams;
        for (auto& cur : m_StreamInfos[i]) {
            if (m_dwStreamCount == 0) {
                throw Exception(VFW_E_INVALIDMEDIATYPE, "Streams did not match between files...");
            }
            bool bMatched = false;
            DWORD k = 0;
            // The first free match in ascending stream number wins. If the first input has audio 1
            // and video 2, and this one has video 1 and audio 2, the map becomes 1 to 2 and 2 to
            // 1.
            for (auto j = m_StreamInfos[0].begin(); j != m_StreamInfos[0].end() && k < m_dwStreamCount; ++j, ++k) {
                if (usedStreams.count(j->first)) continue;
                if (MediaTypesEqual(cur.second.GetWMT(), j->second.GetWMT())) {
                    m_StreamMap[i][cur.first] = j->first;
                    usedStreams.insert(j->first);
                    bMatched = true;
                    break;
                }
            }
            // This also refuses surplus streams, since they find every partner taken.
            if (!bMatched) throw Exception(VFW_E_INVALIDMEDIATYPE, "Streams did not match between files...");
        }
    }
}
