// Buffer windows, reader delivery settings, writer set-up and the codec list.
#include "direct/direct_concatenator.h"
#include "errors/exception.h"

// Turns the matched streams into settings for the readers and the writer. The buffer windows of
// all streams that feed one output stream are added up, stored in the first input's descriptions,
// and written from there into every input's profile. The first profile then sets up the writer,
// and the first input's codec list is copied to it. This relies on the stream map being complete.
void CDirectConcatenator::CombineBufferWindows() {
    std::map<WORD, std::vector<DWORD>> streamBufWindows;
    for (size_t i = 0; i < m_StreamMap.size(); ++i) {
        for (auto smi = m_StreamMap[i].begin(); smi != m_StreamMap[i].end(); ++smi) {
            // Checked first because the lookup by operator[] further down would quietly add an
            // empty entry for an unknown stream.
            ASSERT_EX(m_StreamMap[0].count(smi->second));
            DWORD w = m_StreamInfos[i][smi->first].dwStreamBufferWindow;
            streamBufWindows[smi->second].push_back(w);
        }
    }
    ASSERT_EX(streamBufWindows.size());
    for (auto& [wOutStream, thisWindows] : streamBufWindows) {
        ASSERT_EX(thisWindows.size());
        DWORD dwSum = 0;
        // Windows of 3000 and 5000 for the same output stream give 8000. The sums are stored only
        // after every input has been read, so the first input's own window is counted once.
        for (DWORD w : thisWindows) dwSum += w;
        m_StreamInfos[0][wOutStream].dwStreamBufferWindow = dwSum;
    }
}

void CDirectConcatenator::ApplyBufferWindows() {
    for (size_t i = 0; i < m_pReaders.size(); ++i) {
        DWORD dwStreamCount = 0;
        CHECK_HR(m_pProfiles[i]->GetStreamCount(&dwStreamCount));
        for (DWORD j = 0; j < m_dwStreamCount; ++j) {
            CComPtr<IWMStreamConfig> pStream;
            // GetStream takes an index, not a stream number, so the number is fetched before the
            // map is used.
            CHECK_HR(m_pProfiles[i]->GetStream(j, &pStream));
            WORD wStreamNum = 0;
            CHECK_HR(pStream->GetStreamNumber(&wStreamNum));
            ASSERT_EX(m_StreamMap[i].count(wStreamNum));
            DWORD d = m_StreamInfos[0][m_StreamMap[i][wStreamNum]].dwStreamBufferWindow;
            CHECK_HR(pStream->SetBufferWindow(d));
            // SetBufferWindow changes only the configuration object; the profile takes the new
            // window over with this call.
            CHECK_HR(m_pProfiles[i]->ReconfigStream(pStream));
        }
    }
}

void CDirectConcatenator::ConfigureReadersAndWriter() {
    ASSERT_EX(m_pProfiles.size() && m_pProfiles[0]);
    for (size_t i = 0; i < m_pReadersAdv.size(); ++i) {
        CHECK_HR(m_pReadersAdv[i]->SetManualStreamSelection(TRUE));
        for (auto smi = m_StreamMap[i].begin(); smi != m_StreamMap[i].end(); ++smi) {
            // Compressed samples arrive at OnStreamSample under the input's own stream numbers,
            // hence the map's keys. OnSample treats any delivery as a failure.
            CHECK_HR(m_pReadersAdv[i]->SetReceiveStreamSamples(smi->first, TRUE));
        }
        // The reader now advances only as far as DeliverTime allows, which StartClock and OnTime
        // call.
        CHECK_HR(m_pReadersAdv[i]->SetUserProvidedClock(TRUE));
    }

    // The inputs counted below come from the profile, so it has to be set first.
    CHECK_HR(m_pWriter->SetProfile(m_pProfiles[0]));
    CHECK_HR(m_pWriter->SetOutputFilename(m_wsOutFile.c_str()));
    DWORD cInputs = 0;
    CHECK_HR(m_pWriter->GetInputCount(&cInputs));
    for (DWORD i = 0; i < cInputs; ++i) {
        // Null properties tell the writer that this input's samples are already compressed.
        CHECK_HR(m_pWriter->SetInputProps(i, NULL));
    }

    QI_ASSERT(IWMHeaderInfo, pRHdrInfo, m_pReaders[0]);
    QI_ASSERT(IWMHeaderInfo, pWHdrInfo, m_pWriter);
    CopyCodecInfo(pWHdrInfo, pRHdrInfo);
}

void CDirectConcatenator::CopyCodecInfo(CComPtr<IWMHeaderInfo> pWHdrInfo, CComPtr<IWMHeaderInfo> pRHdrInfo) {
    QI_ASSERT(IWMHeaderInfo3, pRHdrInfo3, pRHdrInfo);
    QI_ASSERT(IWMHeaderInfo3, pWHdrInfo3, pWHdrInfo);

    DWORD cCodecInfo = 0;
    CHECK_HR(pRHdrInfo3->GetCodecInfoCount(&cCodecInfo));

    // Reused for every entry.
    WCHAR wszName[1024];
    WCHAR wszDescription[1024];
    BYTE bCodecInfo[65535];
    constexpr WORD cchNameMax = sizeof(wszName) / sizeof(wszName[0]);
    constexpr WORD cchDescriptionMax = sizeof(wszDescription) / sizeof(wszDescription[0]);

    for (DWORD i = 0; i < cCodecInfo; ++i) {
        WORD cchName = 0;
        WORD cchDescription = 0;
        WORD cbCodecInfo = 0;
        WMT_CODEC_INFO_TYPE codecType = WMT_CODECINFO_UNKNOWN;
        // With null buffers the call reports only the lengths, which are checked before anything
        // is filled.
        CHECK_HR(pRHdrInfo3->GetCodecInfo(i, &cchName, NULL, &cchDescription, NULL, &codecType, &cbCodecInfo, NULL));

        // The limits are counted in characters, whatever the width of WCHAR.
        auto checkBounds = [&] {
            // The limit itself is refused to leave room for the terminator: 1023 characters fit
            // into the 1024 elements, 1024 do not.
            if (cchName >= cchNameMax) throw Exception(E_UNEXPECTED, "Assertion : cchName < sizeof(wszName)");
            if (cchDescription >= cchDescriptionMax) {
                throw Exception(E_UNEXPECTED, "Assertion : cchDescription < sizeof(wszDescription)");
            }
            ASSERT_EX(cbCodecInfo < sizeof(bCodecInfo));
        };
        checkBounds();
        CHECK_HR(pRHdrInfo3->GetCodecInfo(i, &cchName, wszName, &cchDescription, wszDescription, &codecType,
                                          &cbCodecInfo, bCodecInfo));
        checkBounds();  // the fill may report other lengths than the size query
        // The second check keeps both indexes at 1023 or below, so the terminators stay inside the
        // arrays.
        wszName[cchName] = 0;
        wszDescription[cchDescription] = 0;
        CHECK_HR(pWHdrInfo3->AddCodecInfo(wszName, wszDescription, codecType, cbCodecInfo, bCodecInfo));
    }
}
