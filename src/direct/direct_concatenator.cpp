// Construction, destruction, COM identity and the order of the set-up steps.
#include "direct/direct_concatenator.h"

#include "errors/exception.h"

CDirectConcatenator::CDirectConcatenator()
    : m_dwStreamCount(0),
      m_bEndOfFile(FALSE),
      m_qwClockTime(0),
      m_qwTotalTime(0),
      m_hAsyncEvent(nullptr),
      m_nCurrentFile(0),
      m_cRef(1),
      m_hrAsync(S_OK) {
    InitializeCriticalSection(&m_cs);
    // Auto-reset, so each wait in Run uses up one signal and the wait after Stop needs a new one.
    m_hAsyncEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // No destructor runs for a constructor that throws, so the critical section is deleted by hand
    // first.
    if (!m_hAsyncEvent) {
        DeleteCriticalSection(&m_cs);
        ASSERT_EX(m_hAsyncEvent);
    }
}

CDirectConcatenator::~CDirectConcatenator() {
    // Readers are closed while the event still exists, because their status callbacks signal it.
    for (auto& pReader : m_pReaders) {
        if (pReader) pReader->Close();
    }
    if (m_hAsyncEvent) CloseHandle(m_hAsyncEvent);
    DeleteCriticalSection(&m_cs);
}

void CDirectConcatenator::Init(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile) {
    ASSERT_EX(vwsInFiles.size() >= 2);
    // m_nCurrentFile could not count further; refuse before anything is opened.
    if (vwsInFiles.size() > MAX_INPUT_FILES) {
        throw Exception(E_INVALIDARG, "Too many input files: %zu given, at most %zu can be joined directly",
                        vwsInFiles.size(), MAX_INPUT_FILES);
    }
    m_vwsInFiles = vwsInFiles;
    m_wsOutFile = wsOutFile;

    CreateReadersAndWriter();
    OpenInputs();
    MatchStreams();
    CombineBufferWindows();
    ApplyBufferWindows();
    ConfigureReadersAndWriter();
}

void CDirectConcatenator::CreateReadersAndWriter() {
    for (size_t i = 0; i < m_vwsInFiles.size(); ++i) {
        CComPtr<IWMReader> pReader;
        CHECK_HR(WMCreateReader(NULL, 0, &pReader));
        QI_ASSERT(IWMReaderAdvanced, pReaderAdv, pReader);
        // Both lists grow together: Run walks m_pReaders while the callbacks index m_pReadersAdv
        // by m_nCurrentFile, and both must mean the same input.
        m_pReaders.push_back(pReader);
        m_pReadersAdv.push_back(pReaderAdv);
    }
    CHECK_HR(WMCreateWriter(NULL, &m_pWriter));
    QI_ASSERT(IWMWriterAdvanced, pWriterAdv, m_pWriter);
    m_pWriterAdv = pWriterAdv;
}

HRESULT CDirectConcatenator::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Each base brings its own IUnknown, but COM identity needs one pointer per object, so
    // IUnknown is answered through a fixed base.
    if (riid == IID_IUnknown || riid == IID_IWMReaderCallback) {
        *ppv = static_cast<IWMReaderCallback*>(this);
    } else if (riid == IID_IWMReaderCallbackAdvanced) {
        *ppv = static_cast<IWMReaderCallbackAdvanced*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDirectConcatenator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

// The count starts at 1 for the creator. JoinDirectly keeps its object on the stack and never
// releases it, so balanced calls from the readers do not reach the delete.
ULONG CDirectConcatenator::Release() {
    // The local copy matters: once the count has dropped, another thread may delete the object.
    LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef != 0) return static_cast<ULONG>(cRef);
    delete this;
    return 0;
}
