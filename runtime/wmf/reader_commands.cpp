// The commands as the reader's thread carries them out, and the status
// each one reports to the application.
#include "runtime/wmf/reader_engine.h"

#include "runtime/base/log.h"

namespace rk::wmf {

void ReaderEngine::Handle(Command& c) {
    switch (c.op) {
    case Op::Open: DoOpen(c); break;
    case Op::Start: DoStart(c.cnsStart, c.cnsDuration); break;
    case Op::Stop: DoStop(); break;
    case Op::Close: DoClose(); break;
    }
}

// The lock covers only the m_bQuit check and is released before OnStatus, so a callback that calls
// back into the reader does not meet a mutex its own thread holds.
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
    m_times.Reset(header.Duration());
    {
        base::MutexLock lock(m_mutex);
        m_streams.clear();
        for (const auto& s : header.streams) m_streams.insert(s.number);
        m_selection.clear();
        m_receiveStreamSamples.clear();
    }
    try {
        // Runs unlocked and before WMT_OPENED goes out, so what the hook sets up is in place when
        // the application hears of the file. If it fails or throws, the file is closed again and
        // the failure is reported.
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
    // A zero duration, or a sum that would overflow, gives the largest QWORD, which no sample time
    // exceeds. Start 50000000 with duration 20000000 gives 70000000, and ReadNext ends the play at
    // the first object stamped later.
    m_cnsEnd = cnsDuration && cnsStart <= ~0ull - cnsDuration ? cnsStart + cnsDuration : ~0ull;
    m_times.Restart();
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
    // FinishPlay waits for the user clock to reach this value; one left from an earlier play would
    // hold back the end of a shorter one.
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
    // After a failed open only WMT_OPENED with its error was sent, so no WMT_CLOSED follows. The
    // callback is released last because Status still needs it.
    if (m_pCallback && bWasOpen) Status(WMT_CLOSED, S_OK);
    m_pCallbackAdv.Release();
    m_pCallback.Release();
}

// Unlike DoClose, sends no status and leaves the shared flags alone.
void ReaderEngine::ReleaseAll() {
    m_next.reset();
    m_pCallbackAdv.Release();
    m_pCallback.Release();
    m_file.Close();
}

}  // namespace rk::wmf
