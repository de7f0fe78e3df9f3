#include "runtime/wmf/reader_engine.h"

#include <algorithm>

#include "runtime/asf/guids.h"
#include "runtime/wmf/file_name.h"
#include "runtime/wmf/sample_buffer.h"
#include "runtime/wmf/sample_extensions.h"

namespace rk::wmf {

std::shared_ptr<ReaderEngine> ReaderEngine::Create(OpenedHook onOpened) {
    return std::shared_ptr<ReaderEngine>(new ReaderEngine(std::move(onOpened)));
}

ReaderEngine::ReaderEngine(OpenedHook onOpened) : m_onOpened(std::move(onOpened)) {}

ReaderEngine::~ReaderEngine() {
    // The last reference may go with the thread's own, as it leaves.
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

// The thread runs while there is work and a little after; a join opens
// thousands of readers and reads them in turn, and idle threads would hold
// their stacks all the while. The next command starts one again.
void ReaderEngine::EnsureThread() {
    if (m_bThread || m_bQuit) return;
    if (m_thread.joinable()) m_thread.detach();  // it has left its loop
    m_bThread = true;
    // The thread keeps the engine alive until it has left its loop.
    m_thread = std::thread([self = shared_from_this()] { self->ThreadMain(); });
    m_threadId.store(m_thread.get_id());
}

void ReaderEngine::Shutdown() {
    bool bThread = false;
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
        m_queue.clear();
        bThread = m_bThread;
    }
    m_cvWork.notify_all();
    m_cvDone.notify_all();
    if (m_thread.joinable()) {
        if (OnReaderThread()) {
            m_thread.detach();
            return;  // the thread lets go of the rest as it leaves
        }
        m_thread.join();
    }
    if (!bThread) ReleaseAll();
}

bool ReaderEngine::OnReaderThread() const { return std::this_thread::get_id() == m_threadId.load(); }

std::uint64_t ReaderEngine::Post(Command command) {
    std::uint64_t seq;
    {
        std::lock_guard lock(m_mutex);
        seq = command.seq = m_nextSeq++;
        m_queue.push_back(std::move(command));
        EnsureThread();
    }
    m_cvWork.notify_all();
    return seq;
}

void ReaderEngine::WaitDone(std::uint64_t seq) {
    if (OnReaderThread()) return;
    std::unique_lock lock(m_mutex);
    m_cvDone.wait(lock, [&] { return m_bQuit || m_doneSeq >= seq; });
}

HRESULT ReaderEngine::Open(const std::string& path, IWMReaderCallback* pCallback, void* pvContext) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bOpen) return NS_E_INVALID_REQUEST;
    }
    Command c(Op::Open);
    c.path = path;
    c.pCallback = pCallback;
    c.pvContext = pvContext;
    Post(std::move(c));
    return S_OK;
}

HRESULT ReaderEngine::Start(QWORD cnsStart, QWORD cnsDuration) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bOpen) return NS_E_INVALID_REQUEST;
    }
    Command c(Op::Start);
    c.cnsStart = cnsStart;
    c.cnsDuration = cnsDuration;
    Post(std::move(c));
    return S_OK;
}

HRESULT ReaderEngine::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bOpen) return NS_E_INVALID_REQUEST;
    }
    Post(Command(Op::Stop));
    return S_OK;
}

HRESULT ReaderEngine::Close() {
    // Synchronous, so that no callback reaches the application after it returns.
    WaitDone(Post(Command(Op::Close)));
    return S_OK;
}

HRESULT ReaderEngine::SetUserProvidedClock(BOOL fUserClock) {
    std::lock_guard lock(m_mutex);
    m_bUserClock = fUserClock != FALSE;
    return S_OK;
}

BOOL ReaderEngine::GetUserProvidedClock() {
    std::lock_guard lock(m_mutex);
    return m_bUserClock ? TRUE : FALSE;
}

HRESULT ReaderEngine::DeliverTime(QWORD cnsTime) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bUserClock || !m_bRunning) return NS_E_INVALID_REQUEST;
        m_cnsClock = std::max(m_cnsClock, cnsTime);
        m_bTimePending = true;
        EnsureThread();
    }
    m_cvWork.notify_all();
    return S_OK;
}

void ReaderEngine::SetManualStreamSelection(BOOL f) {
    std::lock_guard lock(m_mutex);
    m_bManualSelection = f != FALSE;
}

BOOL ReaderEngine::GetManualStreamSelection() {
    std::lock_guard lock(m_mutex);
    return m_bManualSelection ? TRUE : FALSE;
}

bool ReaderEngine::KnownStream(WORD wStreamNum) const { return !m_bOpen || m_streams.count(wStreamNum) != 0; }

HRESULT ReaderEngine::SetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION selection) {
    std::lock_guard lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    m_selection[wStreamNum] = selection;
    return S_OK;
}

HRESULT ReaderEngine::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) {
    if (!pSelection) return E_POINTER;
    std::lock_guard lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    auto it = m_selection.find(wStreamNum);
    *pSelection = it == m_selection.end() ? WMT_ON : it->second;
    return S_OK;
}

HRESULT ReaderEngine::SetReceiveStreamSamples(WORD wStreamNum, BOOL f) {
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    if (!KnownStream(wStreamNum)) return NS_E_INVALID_STREAM;
    *pf = m_receiveStreamSamples.count(wStreamNum) ? TRUE : FALSE;
    return S_OK;
}

CComPtr<IWMProfile> ReaderEngine::Profile() {
    std::lock_guard lock(m_mutex);
    return m_pProfile;
}

void ReaderEngine::SetProfile(CComPtr<IWMProfile> pProfile) {
    std::lock_guard lock(m_mutex);
    m_pProfile = std::move(pProfile);
}

DWORD ReaderEngine::StreamCount() {
    std::lock_guard lock(m_mutex);
    return static_cast<DWORD>(m_streams.size());
}

bool ReaderEngine::ReadyToDeliver() const {
    if (!m_bRunning || m_bEndOfFile) return false;
    if (!m_bHaveNext || !m_bUserClock) return true;
    return m_cnsNextTime <= m_cnsClock || m_bTimePending;
}

void ReaderEngine::ThreadMain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Only a running reader waits a moment for its clock; any other
        // leaves as soon as it is idle.
        const auto linger = m_bRunning && !m_bEndOfFile ? kIdleLinger : std::chrono::milliseconds(0);
        const bool bWork =
            m_cvWork.wait_for(lock, linger, [&] { return m_bQuit || !m_queue.empty() || ReadyToDeliver(); });
        if (m_bQuit) break;
        if (!bWork) {
            m_bThread = false;  // idle: EnsureThread starts another when needed
            return;
        }
        if (!m_queue.empty()) {
            Command c = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            Handle(c);
            lock.lock();
            m_doneSeq = c.seq;
            m_cvDone.notify_all();
        } else {
            lock.unlock();
            DeliverStep();
            lock.lock();
        }
    }
    m_bThread = false;
    lock.unlock();
    ReleaseAll();
}

// Whatever the application did not close is let go, once no thread reads.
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
        std::lock_guard lock(m_mutex);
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

    HRESULT hr = m_file.Open(c.path);
    if (FAILED(hr)) {
        ReportFailure("cannot open '" + c.path + "': " + m_file.LastError());
        Status(WMT_OPENED, hr);
        return;
    }
    const asf::FileHeader& header = m_file.Header();
    m_cnsDuration = header.Duration();
    {
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
        m_bRunning = SUCCEEDED(hr);
        m_bEndOfFile = false;
        m_bTimePending = false;
        m_cnsClock = 0;
        m_bHaveNext = false;
    }
    m_pictureLengths.Reset();
    Status(WMT_STARTED, hr);
}

void ReaderEngine::DoStop() {
    {
        std::lock_guard lock(m_mutex);
        m_bRunning = false;
        m_bHaveNext = false;
    }
    m_next.reset();
    Status(WMT_STOPPED, S_OK);
}

void ReaderEngine::DoClose() {
    bool bWasOpen;
    {
        std::lock_guard lock(m_mutex);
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

void ReaderEngine::DeliverStep() {
    if (!m_next) {
        asf::MediaObject object;
        HRESULT hr = m_file.ReadObject(object);
        if (hr == S_OK && object.presentationTime > 0 && static_cast<QWORD>(object.presentationTime) > m_cnsEnd) {
            hr = S_FALSE;  // the requested span is over
        }
        if (hr != S_OK) {
            {
                std::lock_guard lock(m_mutex);
                m_bEndOfFile = true;
            }
            if (FAILED(hr)) {
                ReportFailure("reading stopped: " + m_file.LastError());
                Status(WMT_ERROR, hr);
            } else {
                Status(WMT_END_OF_FILE, S_OK);
            }
            return;
        }
        QWORD t = object.presentationTime > 0 ? static_cast<QWORD>(object.presentationTime) : 0;
        if (!PlausibleTime(t) && m_bHaveTime) {
            // A damaged time stamp in the middle of a file: the sample is
            // dropped, as a damaged packet is, and reading goes on.
            if (m_droppedStamps++ < kMaxStampNotes)
                ReportFailure("dropped a sample of stream " + std::to_string(object.streamNumber) + " stamped " +
                              std::to_string(t / 10000) + " ms, far beyond the file's length");
            return;
        }
        if (!PlausibleTime(t)) {
            {
                std::lock_guard lock(m_mutex);
                m_bEndOfFile = true;
            }
            ReportFailure("a sample of stream " + std::to_string(object.streamNumber) + " is stamped " +
                          std::to_string(t / 10000) + " ms, far beyond the file's length");
            Status(WMT_ERROR, NS_E_INVALID_DATA);
            return;
        }
        if (!m_bHaveTime) m_cnsFirstTime = m_cnsLastTime = t;
        m_bHaveTime = true;
        m_cnsLastTime = std::max(m_cnsLastTime, t);
        m_next = std::move(object);
        std::lock_guard lock(m_mutex);
        m_bHaveNext = true;
        m_cnsNextTime = t;
        return;
    }

    bool bDeliver, bTimeDue, bWanted = false;
    QWORD cnsClock;
    {
        std::lock_guard lock(m_mutex);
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
