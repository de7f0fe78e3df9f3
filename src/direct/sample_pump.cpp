// Plays the inputs one after another and writes their compressed samples,
// driving each reader's clock one second at a time from its callbacks.
#include "direct/direct_concatenator.h"
#include "errors/exception.h"

namespace {
constexpr QWORD CLOCK_STEP = 10000000;  // one second in 100-ns units
}

void CDirectConcatenator::Run() {
    m_progress.Begin(static_cast<LONGLONG>(TotalInputDuration()));
    CHECK_HR(m_pWriter->BeginWriting());
    for (auto& pReader : m_pReaders) {
        CHECK_HR(pReader->Start(0, 0, 1.0, 0));
        WaitForSingleObject(m_hAsyncEvent, INFINITE);
        CHECK_STATUS(m_hrAsync, "Start reader");
        CHECK_HR(pReader->Stop());
        WaitForSingleObject(m_hAsyncEvent, INFINITE);
        CHECK_STATUS(m_hrAsync, "Stop reader");
    }
    CHECK_HR(m_pWriter->EndWriting());
    m_progress.End();
}

// For the progress line only: an input that gives no length counts as none.
QWORD CDirectConcatenator::TotalInputDuration() {
    QWORD qwDuration = 0;
    for (auto& pReader : m_pReaders) {
        CComQIPtr<IWMHeaderInfo> pHeaderInfo(pReader.p);
        if (!pHeaderInfo) continue;
        WORD wStreamNum = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
        QWORD qwLength = 0;
        WORD cbLength = sizeof(qwLength);
        if (SUCCEEDED(pHeaderInfo->GetAttributeByName(&wStreamNum, g_wszWMDuration, &type,
                                                      reinterpret_cast<BYTE*>(&qwLength), &cbLength)) &&
            type == WMT_TYPE_QWORD)
            qwDuration += qwLength;
    }
    return qwDuration;
}

void CDirectConcatenator::CloseReaders() {
    for (auto& pReader : m_pReaders) pReader->Close();
}

void CDirectConcatenator::Signal(HRESULT hr) {
    m_hrAsync = hr;
    SetEvent(m_hAsyncEvent);
}

HRESULT CDirectConcatenator::OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) {
    switch (Status) {
    case WMT_OPENED:
    case WMT_CLOSED:
        Signal(hr);
        break;
    case WMT_ERROR:
    case WMT_END_OF_FILE:
        if (!m_bEndOfFile) {
            m_bEndOfFile = TRUE;
            Signal(hr);
        }
        break;
    case WMT_STARTED:
        m_qwTotalTime += m_qwClockTime;
        m_qwClockTime = CLOCK_STEP;
        m_bEndOfFile = FALSE;
        if (HRESULT hrStart = StartClock(); FAILED(hrStart)) Signal(hrStart);
        break;
    case WMT_STOPPED:
        EnterCriticalSection(&m_cs);
        ++m_nCurrentFile;
        LeaveCriticalSection(&m_cs);
        Signal(hr);
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT CDirectConcatenator::StartClock() {
    try {
        ASSERT_EX(m_nCurrentFile >= 0 && static_cast<size_t>(m_nCurrentFile) < m_pReadersAdv.size());
        HRESULT hr = m_pReadersAdv[m_nCurrentFile]->DeliverTime(CLOCK_STEP);
        ASSERT_EX(SUCCEEDED(hr));
        return S_OK;
    } catch (const Exception& e) {
        return e.m_hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CDirectConcatenator::OnTime(QWORD, void*) {
    if (m_bEndOfFile) return S_OK;
    if (m_nCurrentFile < 0 || static_cast<size_t>(m_nCurrentFile) >= m_vwsInFiles.size()) return S_OK;
    m_qwClockTime += CLOCK_STEP;
    m_pReadersAdv[m_nCurrentFile]->DeliverTime(m_qwClockTime);
    return S_OK;
}

HRESULT CDirectConcatenator::OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration,
                                            DWORD dwFlags, INSSBuffer* pSample, void*) {
    HRESULT hr;
    try {
        hr = WriteSample(wStreamNum, cnsSampleTime, cnsSampleDuration, dwFlags, pSample);
    } catch (const Exception& e) {
        hr = e.m_hr;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) m_progress.Update(static_cast<LONGLONG>(m_qwTotalTime + cnsSampleTime));
    if (FAILED(hr)) {
        // The input is over for us: a later end of file must not overwrite the
        // failure before the driver has read it, and no more time is handed out.
        m_bEndOfFile = TRUE;
        Signal(hr);
    }
    return hr;
}

HRESULT CDirectConcatenator::WriteSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration,
                                         DWORD dwFlags, INSSBuffer* pSample) {
    // A sample outside a running input has no map to go by.
    ASSERT_EX(m_nCurrentFile >= 0 && static_cast<size_t>(m_nCurrentFile) < m_StreamMap.size());
    StreamMap& rMap = m_StreamMap[m_nCurrentFile];
    auto mi = rMap.find(wStreamNum);
    ASSERT_EX(mi != rMap.end());
    // Checked by hand: the callback returns the call's own result, success codes included.
    HRESULT hr = m_pWriterAdv->WriteStreamSample(mi->second, m_qwTotalTime + cnsSampleTime, 0, cnsSampleDuration,
                                                 dwFlags, pSample);
    if (FAILED(hr)) {
        throw Exception(hr, "m_pWriterAdv->WriteStreamSample(mi->second, m_qwTotalTime + cnsSampleTime, 0, "
                            "cnsSampleDuration, dwFlags, pSample)");
    }
    return hr;
}

HRESULT CDirectConcatenator::OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) {
    if (m_hAsyncEvent) {
        m_bEndOfFile = TRUE;  // as for a failed stream sample
        Signal(E_UNEXPECTED);
    }
    return S_OK;
}

HRESULT CDirectConcatenator::OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) { return S_OK; }

HRESULT CDirectConcatenator::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) { return S_OK; }

HRESULT CDirectConcatenator::AllocateForStream(WORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }

HRESULT CDirectConcatenator::AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }
