// The reader's worker: commands queued in order, each marked done when
// carried out, and a delivery step queued whenever one is due.
#include "runtime/wmf/reader_engine.h"

#include "runtime/base/log.h"

namespace rk::wmf {

// Queued work takes a reference through shared_from_this, which works only on an engine owned by a
// shared_ptr.
std::shared_ptr<ReaderEngine> ReaderEngine::Create(OpenedHook onOpened) {
    return std::shared_ptr<ReaderEngine>(new ReaderEngine(std::move(onOpened)));
}

ReaderEngine::ReaderEngine(OpenedHook onOpened)
    : m_onOpened(std::move(onOpened)), m_worker([this] { return Linger(); }) {}

// The last reference may go with the thread's own, as it leaves; the worker
// then lets the thread go rather than wait for itself.
ReaderEngine::~ReaderEngine() = default;

// Tells the worker how long to linger when idle: kIdleLinger while a started file has more to
// give, as with a user clock the next step may wait for DeliverTime, and zero otherwise.
std::chrono::milliseconds ReaderEngine::Linger() {
    base::MutexLock lock(m_mutex);
    return m_bRunning && !m_bEndOfFile ? kIdleLinger : std::chrono::milliseconds(0);
}

void ReaderEngine::Shutdown() {
    {
        base::MutexLock lock(m_mutex);
        m_bQuit = true;
    }
    m_cvDone.NotifyAll();
    // Whatever the application did not close is let go once no thread reads.
    m_worker.Shutdown([this] { ReleaseAll(); });
}

bool ReaderEngine::OnReaderThread() const { return m_worker.OnWorkerThread(); }

// The worker's thread keeps the engine alive until it has left.
HRESULT ReaderEngine::Post(Command command, std::uint64_t* pSeq) {
    // The number is taken and the command queued under one lock, so numbers follow queue order.
    // WaitDone relies on this: once command 5 is done, 3 and 4 are too. A number lost to a failed
    // post does no harm, as later ones exceed it.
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

// The caller must hold m_mutex. At most one delivery step is queued at a time, and each step
// queues the next when it ends, so a Stop or Close gets its turn between samples instead of behind
// a whole file.
HRESULT ReaderEngine::ScheduleDelivery() {
    if (m_bQuit || m_bDeliveryQueued || !ReadyToDeliver()) return S_OK;
    std::string error;
    HRESULT hr = m_worker.Post([this] { RunDelivery(); }, shared_from_this(), &error);
    if (FAILED(hr)) {
        base::Log({"media format"}, error);
        return hr;
    }
    // Only S_OK counts as queued. A flag set with no step behind it would block later calls from
    // queueing one.
    m_bDeliveryQueued = hr == S_OK;
    return S_OK;
}

bool ReaderEngine::ReadyToDeliver() const {
    if (!m_bRunning || m_bEndOfFile) return false;
    if (m_bDraining) return m_bTimePending;
    if (!m_bHaveNext || !m_bUserClock) return true;
    return m_cnsNextTime <= m_cnsClock || m_bTimePending;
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
    m_cvDone.NotifyAll();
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
        EndOfFile();
        Status(WMT_ERROR, hr);
    }
    base::MutexLock lock(m_mutex);
    ScheduleDelivery();
}

void ReaderEngine::WaitDone(std::uint64_t seq) {
    // A callback that calls Close runs on the thread that must carry out the command, so waiting
    // here would deadlock. In that case Close returns at once and the file is closed after the
    // callback has returned.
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
        // True from just before WMT_OPENED is sent, so a Start made earlier than that is refused.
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

}  // namespace rk::wmf
