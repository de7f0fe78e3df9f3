/*
 * Forms the COM surface of the reader: methods check their arguments and pass the work to a shared
 * ReaderEngine, which reads the file on a worker thread. Open, Start and Stop only queue a
 * command, so their S_OK means accepted and the outcome comes through the callback's OnStatus.
 * While opening a file the engine calls back into OnOpened, which stores the header and gives the
 * engine the profile that QueryInterface later hands out.
 */
#include "runtime/wmf/reader.h"

#include "runtime/base/file_name.h"
#include "runtime/wmf/reader_profile.h"

namespace rk::wmf {

// The hook holds a bare this, while queued work shares ownership of the engine and can keep it
// alive longer than the reader. The destructor must therefore shut the engine down.
CReader::CReader() : m_pEngine(ReaderEngine::Create([this](const asf::FileHeader& h) { return OnOpened(h); })) {}

CReader::~CReader() { m_pEngine->Shutdown(); }

// Runs inside the engine's open command, before the file counts as open. The profile is built
// first, so if that fails the header information and the previous profile stay as they were, and
// the error travels out with WMT_OPENED.
HRESULT CReader::OnOpened(const asf::FileHeader& header) {
    CComPtr<IWMProfile> pProfile;
    HRESULT hr = CreateReaderProfile(header, pProfile);
    if (FAILED(hr)) return hr;
    LoadHeader(header);
    m_pEngine->SetProfile(pProfile);
    return S_OK;
}

HRESULT CReader::QueryInterface(REFIID riid, void** ppv) {
    // IUnknown is left to the reader itself, because COM identity requires the same IUnknown
    // pointer from every query on an object.
    if (ppv && rk_iid_of<IWMProfile>::Matches(riid) && riid != IID_IUnknown) {
        CComPtr<IWMProfile> pProfile = m_pEngine->Profile();
        *ppv = nullptr;
        // No profile exists until a file has been opened. Closing does not clear it, so the last
        // file's profile stays available.
        if (!pProfile) return E_NOINTERFACE;
        return pProfile->QueryInterface(riid, ppv);
    }
    return Object::QueryInterface(riid, ppv);
}

HRESULT CReader::Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext) {
    if (!pwszURL || !pCallback) return E_INVALIDARG;
    std::string path;
    if (!base::NarrowFileName(pwszURL, path)) return NS_E_INVALID_NAME;
    return m_pEngine->Open(path, pCallback, pvContext);
}

HRESULT CReader::Close() { return m_pEngine->Close(); }

HRESULT CReader::GetOutputCount(DWORD* pcOutputs) {
    if (!pcOutputs) return E_POINTER;
    *pcOutputs = m_pEngine->StreamCount();
    return S_OK;
}

HRESULT CReader::Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void*) {
    // Samples go out as fast as the clock allows; only the normal rate makes sense.
    if (fRate != 1.0f) return E_INVALIDARG;
    return m_pEngine->Start(cnsStart, cnsDuration);
}

HRESULT CReader::Stop() { return m_pEngine->Stop(); }
HRESULT CReader::Pause() { return E_NOTIMPL; }
HRESULT CReader::Resume() { return E_NOTIMPL; }

HRESULT CReader::SetUserProvidedClock(BOOL fUserClock) { return m_pEngine->SetUserProvidedClock(fUserClock); }

HRESULT CReader::GetUserProvidedClock(BOOL* pfUserClock) {
    if (!pfUserClock) return E_POINTER;
    *pfUserClock = m_pEngine->GetUserProvidedClock();
    return S_OK;
}

HRESULT CReader::DeliverTime(QWORD cnsTime) { return m_pEngine->DeliverTime(cnsTime); }

HRESULT CReader::SetManualStreamSelection(BOOL fSelection) {
    m_pEngine->SetManualStreamSelection(fSelection);
    return S_OK;
}

HRESULT CReader::GetManualStreamSelection(BOOL* pfSelection) {
    if (!pfSelection) return E_POINTER;
    *pfSelection = m_pEngine->GetManualStreamSelection();
    return S_OK;
}

HRESULT CReader::SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers, WMT_STREAM_SELECTION* pSelections) {
    if (cStreamCount && (!pwStreamNumbers || !pSelections)) return E_POINTER;
    // Streams are set one by one and earlier changes stay when a later one fails. With streams 1
    // and 2 in the open file, the list 1, 9, 2 changes 1, fails at 9 and never reaches 2.
    for (WORD i = 0; i < cStreamCount; ++i) {
        HRESULT hr = m_pEngine->SetStreamSelected(pwStreamNumbers[i], pSelections[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CReader::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) {
    return m_pEngine->GetStreamSelected(wStreamNum, pSelection);
}

HRESULT CReader::SetReceiveSelectionCallbacks(BOOL fGetCallbacks) {
    m_bSelectionCallbacks = fGetCallbacks;
    return S_OK;
}

HRESULT CReader::GetReceiveSelectionCallbacks(BOOL* pfGetCallbacks) {
    if (!pfGetCallbacks) return E_POINTER;
    *pfGetCallbacks = m_bSelectionCallbacks;
    return S_OK;
}

HRESULT CReader::SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) {
    return m_pEngine->SetReceiveStreamSamples(wStreamNum, fReceiveStreamSamples);
}

HRESULT CReader::GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples) {
    return m_pEngine->GetReceiveStreamSamples(wStreamNum, pfReceiveStreamSamples);
}

}  // namespace rk::wmf

HRESULT WMCreateReader(IUnknown*, DWORD, IWMReader** ppReader) {
    if (!ppReader) return E_POINTER;
    *ppReader = nullptr;
    try {
        auto p = rk::wmf::CReader::Make();
        *ppReader = p.Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
