// The samples' way to the application: read one ahead, hold it until the
// clock reaches its time, then hand it over as a stream sample.
#include "runtime/wmf/reader_engine.h"

#include <algorithm>
#include <string>

#include "runtime/asf/guids.h"
#include "runtime/base/log.h"
#include "runtime/wmf/sample_buffer.h"
#include "runtime/wmf/sample_extensions.h"

namespace rk::wmf {

void ReaderEngine::DeliverStep() {
    bool bDraining;
    {
        base::MutexLock lock(m_mutex);
        bDraining = m_bDraining;
    }
    if (bDraining) {
        FinishPlay();
    } else if (m_next) {
        DeliverNext();
    } else {
        ReadNext();
    }
}

void ReaderEngine::EndOfFile() {
    base::MutexLock lock(m_mutex);
    m_bEndOfFile = true;
}

void ReaderEngine::FinishPlay() {
    bool bAskTime = false, bEnd = false;
    QWORD cnsClock = 0;
    {
        base::MutexLock lock(m_mutex);
        // The application's clock must pass the end of what it was given,
        // so that whatever it does at the end (start the next file after
        // the last time it handed out) follows every sample.
        if (m_bUserClock && m_cnsClock < m_cnsDeliveredEnd) {
            m_bDraining = true;
            bAskTime = m_bTimePending;
            m_bTimePending = false;
            cnsClock = m_cnsClock;
        } else {
            m_bDraining = false;
            m_bEndOfFile = true;
            bEnd = true;
        }
    }
    if (bEnd) {
        Status(WMT_END_OF_FILE, S_OK);
    } else if (bAskTime && m_pCallbackAdv) {
        try {
            m_pCallbackAdv->OnTime(cnsClock, m_pvContext);
        } catch (...) {
        }
    }
}

void ReaderEngine::ReadNext() {
    asf::MediaObject object;
    HRESULT hr = m_file.ReadObject(object);
    if (hr == S_OK && object.presentationTime > 0 && static_cast<QWORD>(object.presentationTime) > m_cnsEnd) {
        hr = S_FALSE;  // the requested span is over
    }
    if (FAILED(hr)) {
        EndOfFile();
        base::Log({"media format", m_path}, "reading stopped: " + m_file.LastError());
        Status(WMT_ERROR, hr);
        return;
    }
    if (hr != S_OK) {
        FinishPlay();
        return;
    }
    const QWORD t = object.presentationTime > 0 ? static_cast<QWORD>(object.presentationTime) : 0;
    if (!m_times.Plausible(t)) {
        const std::string sample = "a sample of stream " + std::to_string(object.streamNumber);
        const std::string stamp = std::to_string(t / 10000) + " ms, far beyond the file's length";
        if (m_times.HaveTime()) {
            // A damaged time stamp in the middle of a file: the sample is
            // dropped, as a damaged packet is, and reading goes on.
            if (m_times.NoteDropped()) base::Log({"media format", m_path}, "dropped " + sample + " stamped " + stamp);
            return;
        }
        EndOfFile();
        base::Log({"media format", m_path}, sample + " is stamped " + stamp);
        Status(WMT_ERROR, NS_E_INVALID_DATA);
        return;
    }
    m_times.Take(t);
    m_next = std::move(object);
    base::MutexLock lock(m_mutex);
    m_bHaveNext = true;
    m_cnsNextTime = t;
}

void ReaderEngine::DeliverNext() {
    bool bDeliver, bTimeDue, bWanted = false;
    QWORD cnsClock;
    {
        base::MutexLock lock(m_mutex);
        bDeliver = !m_bUserClock || m_cnsNextTime <= m_cnsClock;
        bTimeDue = !bDeliver && m_bTimePending;
        cnsClock = m_cnsClock;
        if (bTimeDue) m_bTimePending = false;
        if (bDeliver) {
            m_bHaveNext = false;
            WORD n = m_next->streamNumber;
            auto sel = m_selection.find(n);
            bool bSelected = sel == m_selection.end() || sel->second != WMT_OFF;
            bWanted = bSelected && m_receiveStreamSamples.count(n);
        }
    }
    if (bDeliver) {
        asf::MediaObject object = std::move(*m_next);
        m_next.reset();
        // Decoded delivery is not offered: only streams asked for as stream samples are delivered.
        if (bWanted && m_pCallbackAdv) SendSample(std::move(object));
    } else if (bTimeDue) {
        try {
            if (m_pCallbackAdv) m_pCallbackAdv->OnTime(cnsClock, m_pvContext);
        } catch (...) {
        }
    }
}

void ReaderEngine::SendSample(asf::MediaObject object) {
    DWORD dwFlags = (object.bKeyFrame ? WM_SF_CLEANPOINT : 0) | (object.bDiscontinuity ? WM_SF_DISCONTINUITY : 0);
    QWORD cnsTime = object.presentationTime > 0 ? static_cast<QWORD>(object.presentationTime) : 0;
    QWORD cnsDuration = object.duration > 0 ? static_cast<QWORD>(object.duration) : 0;
    WORD wStreamNum = object.streamNumber;
    const asf::StreamProps* pStream = m_file.Header().FindStream(wStreamNum);
    if (cnsDuration == 0 && pStream && pStream->streamType == asf::kVideoMedia)
        cnsDuration = m_pictureLengths.DurationOf(wStreamNum, cnsTime, pStream->avgTimePerFrame);
    m_cnsDeliveredEnd = std::max(m_cnsDeliveredEnd, cnsDuration > ~cnsTime ? ~QWORD{0} : cnsTime + cnsDuration);
    auto pBuffer = CSampleBuffer::Make(std::move(object.data));
    if (!object.extensions.empty() && pStream)
        SetExtensionProperties(pStream->payloadExtensions, object.extensions, *pBuffer);
    try {
        m_pCallbackAdv->OnStreamSample(wStreamNum, cnsTime, cnsDuration, dwFlags, pBuffer, m_pvContext);
    } catch (...) {
    }
}

}  // namespace rk::wmf
