#include "runtime/wmf/reader_engine.h"

#include <algorithm>

#include "runtime/asf/guids.h"
#include "runtime/base/log.h"
#include "runtime/wmf/sample_buffer.h"
#include "runtime/wmf/sample_extensions.h"

namespace rk::wmf {

std::shared_ptr<ReaderEngine> ReaderEngine::Create(OpenedHook onOpened) {
    return std::shared_ptr<ReaderEngine>(new ReaderEngine(std::move(onOpened)));
}

ReaderEngine::ReaderEngine(OpenedHook onOpened)
    : m_onOpened(std::move(onOpened)), m_worker([this] { return Linger(); }) {}

// The last reference may go with the thread's own, as it leaves; the worker
// then lets the thread go rather than wait for itself.
ReaderEngine::~ReaderEngine() = default;

std::chrono::milliseconds ReaderEngine::Linger() {
    base::MutexLock lock(m_mutex);
    return m_bRunning && !m_bEndOfFile ? kIdleLinger : std::chrono::milliseconds(0);
}

void ReaderEngine::Shutdown() {
    {
        base::MutexLock lock(m_mutex);
        m_bQuit = true;
    }
    m_cvDone.notify_all();
    // Whatever the application did not close is let go once no thread reads.
    m_worker.Shutdown([this] { ReleaseAll(); });
}

bool ReaderEngine::OnReaderThread() const { return m_worker.OnWorkerThread(); }

// The worker's thread keeps the engine alive until it has left.
HRESULT ReaderEngine::Post(Command command, std::uint64_t* pSeq) {
    base::MutexLock lock(m_mutex);
    if (m_bQuit) return NS_E_INVALID_REQUEST;
    const std::uint64_t seq = command.seq = m_nextSeq++;
    std::string error;
    HRESULT hr = m_worker.Post([this, c = std::move(command)]() mutable { RunCommand(c); }, shared_from_this(), &error);
    if (FAILED(hr)) {
        base::Log({"media format"}, error);
        return hr;
    }
    if (pSeq) *pSeq = seq;
    return S_OK;
}

HRESULT ReaderEngine::ScheduleDelivery() {
    if (m_bQuit || m_bDeliveryQueued || !ReadyToDeliver()) return S_OK;
    std::string error;
    HRESULT hr = m_worker.Post([this] { RunDelivery(); }, shared_from_this(), &error);
    if (FAILED(hr)) {
        base::Log({"media format"}, error);
        return hr;
    }
    m_bDeliveryQueued = hr == S_OK;
    return S_OK;
}

void ReaderEngine::RunCommand(Command& c) {
    try {
        Handle(c);
    } catch (...) {
        // Out of memory in the middle of a command: the application hears
        // of it as it would of a failed read.
        std::string message;
        const HRESULT hr = base::HresultFromException(std::current_exception(), message);
        base::Log({"media format"}, message);
        Status(c.op == Op::Open ? WMT_OPENED : WMT_ERROR, hr);
    }
    base::MutexLock lock(m_mutex);
    m_doneSeq = c.seq;
    m_cvDone.notify_all();
    ScheduleDelivery();
}

void ReaderEngine::RunDelivery() {
    {
        base::MutexLock lock(m_mutex);
        m_bDeliveryQueued = false;
        if (m_bQuit || !ReadyToDeliver()) return;
    }
    try {
        DeliverStep();
    } catch (...) {
        std::string message;
        const HRESULT hr = base::HresultFromException(std::current_exception(), message);
        base::Log({"media format", m_path}, "reading stopped: " + message);
        {
            base::MutexLock lock(m_mutex);
            m_bEndOfFile = true;
        }
        Status(WMT_ERROR, hr);
    }
    base::MutexLock lock(m_mutex);
    ScheduleDelivery();
}

void ReaderEngine::WaitDone(std::uint64_t seq) {
    if (OnReaderThread()) return;
    base::MutexLock lock(m_mutex);
    while (!m_bQuit && m_doneSeq < seq) lock.Wait(m_cvDone);
}

HRESULT ReaderEngine::Open(const std::string& path, IWMReaderCallback* pCallback, void* pvContext) {
    {
        base::MutexLock lock(m_mutex);
        if (m_bOpen) return NS_E_INVALID_REQUEST;
    }
    Command c(Op::Open);
    c.path = path;
    c.pCallback = pCallback;
    c.pvContext = pvContext;
    return Post(std::move(c));
}

HRESULT ReaderEngine::Start(QWORD cnsStart, QWORD cnsDuration) {
    {
        base::MutexLock lock(m_mutex);
        if (!m_bOpen) return NS_E_INVALID_REQUEST;
    }
    Command c(Op::Start);
    c.cnsStart = cnsStart;
    c.cnsDuration = cnsDuration;
    return Post(std::move(c));
}

HRESULT ReaderEngine::Stop() {
    {
        base::MutexLock lock(m_mutex);
        if (!m_bOpen) return NS_E_INVALID_REQUEST;
    }
    return Post(Command(Op::Stop));
}

HRESULT ReaderEngine::Close() {
    // Synchronous, so that no callback reaches the application after it returns.
    std::uint64_t seq = 0;
    if (SUCCEEDED(Post(Command(Op::Close), &seq))) {
        WaitDone(seq);
        return S_OK;
    }
    // No thread could be started, so none reads: the file is closed here.
    DoClose();
    return S_OK;
}

HRESULT ReaderEngine::SetUserProvidedClock(BOOL fUserClock) {
    base::MutexLock lock(m_mutex);
    m_bUserClock = fUserClock != FALSE;
    return ScheduleDelivery();
}

BOOL ReaderEngine::GetUserProvidedClock() {
    base::MutexLock lock(m_mutex);
    return m_bUserClock ? TRUE : FALSE;
}

HRESULT ReaderEngine::DeliverTime(QWORD cnsTime) {
    {
        base::MutexLock lock(m_mutex);
        if (!m_bUserClock || !m_bRunning) return NS_E_INVALID_REQUEST;
        m_cnsClock = std::max(m_cnsClock, cnsTime);
        m_bTimePending = true;
        return ScheduleDelivery();
    }
}

void ReaderEngine::SetManualStreamSelection(BOOL f) {
    base::MutexLock lock(m_mutex);
    m_bManualSelection = f != FALSE;
}

BOOL ReaderEngine::GetManualStreamSelection() {
    base::MutexLock lock(m_mutex);
    return m_bManualSelection ? TRUE : FALSE;
}

bool ReaderEngine::KnownStream(WORD wStreamNum) const { return !m_bOpen || m_streams.count(wStreamNum) != 0; }

HRESULT ReaderEngine::SetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION selection) {
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    m_selection[wStreamNum] = selection;
    return S_OK;
}

HRESULT ReaderEngine::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) {
    if (!pSelection) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    auto it = m_selection.find(wStreamNum);
    *pSelection = it == m_selection.end() ? WMT_ON : it->second;
    return S_OK;
}

HRESULT ReaderEngine::SetReceiveStreamSamples(WORD wStreamNum, BOOL f) {
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    if (f) {
        m_receiveStreamSamples.insert(wStreamNum);
    } else {
        m_receiveStreamSamples.erase(wStreamNum);
    }
    return S_OK;
}

HRESULT ReaderEngine::GetReceiveStreamSamples(WORD wStreamNum, BOOL* pf) {
    if (!pf) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    *pf = m_receiveStreamSamples.count(wStreamNum) ? TRUE : FALSE;
    return S_OK;
}

CComPtr<IWMProfile> ReaderEngine::Profile() {
    base::MutexLock lock(m_mutex);
    return m_pProfile;
}

void ReaderEngine::SetProfile(CComPtr<IWMProfile> pProfile) {
    base::MutexLock lock(m_mutex);
    m_pProfile = std::move(pProfile);
}

DWORD ReaderEngine::StreamCount() {
    base::MutexLock lock(m_mutex);
    return static_cast<DWORD>(m_streams.size());
}

bool ReaderEngine::ReadyToDeliver() const {
    if (!m_bRunning || m_bEndOfFile) return false;
    if (m_bDraining) return m_bTimePending;
    if (!m_bHaveNext || !m_bUserClock) return true;
    return m_cnsNextTime <= m_cnsClock || m_bTimePending;
}

void ReaderEngine::ReleaseAll() {
    m_next.reset();
    m_pCallbackAdv.Release();
    m_pCallback.Release();
    m_file.Close();
}

void ReaderEngine::Handle(Command& c) {
    switch (c.op) {
    case Op::Open: DoOpen(c); break;
    case Op::Start: DoStart(c.cnsStart, c.cnsDuration); break;
    case Op::Stop: DoStop(); break;
    case Op::Close: DoClose(); break;
    }
}

void ReaderEngine::Status(WMT_STATUS status, HRESULT hr) {
    if (!m_pCallback) return;
    {
        base::MutexLock lock(m_mutex);
        if (m_bQuit) return;
    }
    try {
        m_pCallback->OnStatus(status, hr, WMT_TYPE_DWORD, nullptr, m_pvContext);
    } catch (...) {
        // A callback that throws is the application's fault; the reader goes on.
    }
}

void ReaderEngine::DoOpen(Command& c) {
    m_pCallback = c.pCallback;
    m_pCallbackAdv = m_pCallback.p;
    m_pvContext = c.pvContext;
    m_path = "'" + c.path + "'";

    HRESULT hr = m_file.Open(c.path);
    if (FAILED(hr)) {
        base::Log({"media format"}, "cannot open '" + c.path + "': " + m_file.LastError());
        base::NoteFailedFile(c.path, "cannot be read: " + m_file.LastError(), hr);
        Status(WMT_OPENED, hr);
        return;
    }
    const asf::FileHeader& header = m_file.Header();
    m_cnsDuration = header.Duration();
    {
        base::MutexLock lock(m_mutex);
        m_streams.clear();
        for (const auto& s : header.streams) m_streams.insert(s.number);
        m_selection.clear();
        m_receiveStreamSamples.clear();
    }
    try {
        if (m_onOpened) hr = m_onOpened(header);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        base::MutexLock lock(m_mutex);
        m_bOpen = true;
    } else {
        m_file.Close();
    }
    Status(WMT_OPENED, hr);
}

void ReaderEngine::DoStart(QWORD cnsStart, QWORD cnsDuration) {
    m_next.reset();
    m_cnsEnd = cnsDuration && cnsStart <= ~0ull - cnsDuration ? cnsStart + cnsDuration : ~0ull;
    m_bHaveTime = false;
    HRESULT hr = cnsStart ? m_file.SeekTime(static_cast<std::int64_t>(cnsStart)) : m_file.Rewind();
    {
        base::MutexLock lock(m_mutex);
        m_bRunning = SUCCEEDED(hr);
        m_bEndOfFile = false;
        m_bTimePending = false;
        m_cnsClock = 0;
        m_bHaveNext = false;
        m_bDraining = false;
    }
    m_cnsDeliveredEnd = 0;
    m_pictureLengths.Reset();
    Status(WMT_STARTED, hr);
}

void ReaderEngine::DoStop() {
    {
        base::MutexLock lock(m_mutex);
        m_bRunning = false;
        m_bHaveNext = false;
        m_bDraining = false;
    }
    m_next.reset();
    Status(WMT_STOPPED, S_OK);
}

void ReaderEngine::DoClose() {
    bool bWasOpen;
    {
        base::MutexLock lock(m_mutex);
        bWasOpen = m_bOpen;
        m_bOpen = false;
        m_bRunning = false;
        m_bHaveNext = false;
    }
    m_next.reset();
    m_file.Close();
    if (m_pCallback && bWasOpen) Status(WMT_CLOSED, S_OK);
    m_pCallbackAdv.Release();
    m_pCallback.Release();
}

bool ReaderEngine::PlausibleTime(QWORD t) const {
    // A user clock walks to every sample a second at a time, so a damaged
    // time stamp far ahead would keep the application stepping for ages.
    if (!m_bHaveTime) return t <= kMaxStart;
    if (m_cnsDuration && t > m_cnsFirstTime + m_cnsDuration + kTimeSlack) return false;
    return t <= m_cnsLastTime + kMaxGap;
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

void ReaderEngine::DeliverStep() {
    bool bDraining;
    {
        base::MutexLock lock(m_mutex);
        bDraining = m_bDraining;
    }
    if (bDraining) {
        FinishPlay();
        return;
    }
    if (!m_next) {
        asf::MediaObject object;
        HRESULT hr = m_file.ReadObject(object);
        if (hr == S_OK && object.presentationTime > 0 && static_cast<QWORD>(object.presentationTime) > m_cnsEnd) {
            hr = S_FALSE;  // the requested span is over
        }
        if (FAILED(hr)) {
            {
                base::MutexLock lock(m_mutex);
                m_bEndOfFile = true;
            }
            base::Log({"media format", m_path}, "reading stopped: " + m_file.LastError());
            Status(WMT_ERROR, hr);
            return;
        }
        if (hr != S_OK) {
            FinishPlay();
            return;
        }
        QWORD t = object.presentationTime > 0 ? static_cast<QWORD>(object.presentationTime) : 0;
        if (!PlausibleTime(t) && m_bHaveTime) {
            // A damaged time stamp in the middle of a file: the sample is
            // dropped, as a damaged packet is, and reading goes on.
            if (m_droppedStamps++ < kMaxStampNotes)
                base::Log({"media format", m_path}, "dropped a sample of stream " + std::to_string(object.streamNumber) + " stamped " +
                              std::to_string(t / 10000) + " ms, far beyond the file's length");
            return;
        }
        if (!PlausibleTime(t)) {
            {
                base::MutexLock lock(m_mutex);
                m_bEndOfFile = true;
            }
            base::Log({"media format", m_path}, "a sample of stream " + std::to_string(object.streamNumber) + " is stamped " +
                          std::to_string(t / 10000) + " ms, far beyond the file's length");
            Status(WMT_ERROR, NS_E_INVALID_DATA);
            return;
        }
        if (!m_bHaveTime) m_cnsFirstTime = m_cnsLastTime = t;
        m_bHaveTime = true;
        m_cnsLastTime = std::max(m_cnsLastTime, t);
        m_next = std::move(object);
        base::MutexLock lock(m_mutex);
        m_bHaveNext = true;
        m_cnsNextTime = t;
        return;
    }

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
        if (!bWanted || !m_pCallbackAdv) return;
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
    } else if (bTimeDue) {
        try {
            if (m_pCallbackAdv) m_pCallbackAdv->OnTime(cnsClock, m_pvContext);
        } catch (...) {
        }
    }
}

}  // namespace rk::wmf
