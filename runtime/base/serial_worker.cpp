#include "runtime/base/serial_worker.h"

#include <exception>

namespace rk::base {

SerialWorker::SerialWorker(Linger linger, ThreadFailure onFailure)
    : m_linger(std::move(linger)), m_onFailure(std::move(onFailure)) {}

SerialWorker::~SerialWorker() { Shutdown(); }

HRESULT SerialWorker::Post(Task task, std::shared_ptr<void> keepAlive, std::string* error) {
    MutexLock lock(m_lock);
    if (m_quit) return S_FALSE;
    m_tasks.push_back(std::move(task));
    if (m_running) {
        m_cv.NotifyAll();
        return S_OK;
    }
    m_thread.Detach();  // an earlier thread has left its loop
    // The new thread takes the lock first, so it sees its own id stored.
    HRESULT hr = Launch(
        m_thread,
        [this, keepAlive = std::move(keepAlive)]() mutable {
            Run();
            keepAlive.reset();  // may end the owner, and this worker with it
        },
        {}, error);
    if (FAILED(hr)) {
        m_tasks.pop_back();
        return hr;
    }
    m_running = true;
    m_threadId.store(m_thread.Id());
    return S_OK;
}

void SerialWorker::Shutdown(Task last) {
    Thread thread;
    bool running = false;
    {
        MutexLock lock(m_lock);
        m_quit = true;
        m_tasks.clear();
        running = m_running;
        if (running) {
            m_last = std::move(last);
            last = nullptr;
            m_cv.NotifyAll();
        }
        thread = std::move(m_thread);
    }
    // With no thread in its loop, nothing else touches what `last` lets go.
    if (!running && last) last();
    if (thread.Joinable() && OnWorkerThread()) {
        thread.Detach();  // it runs `last` as it leaves
        return;
    }
    thread.Join();
}

void SerialWorker::Run() {
    MutexLock lock(m_lock);
    for (;;) {
        while (!m_quit && m_tasks.empty()) {
            lock.Unlock();
            const std::chrono::milliseconds linger = m_linger ? m_linger() : std::chrono::milliseconds(0);
            lock.Lock();
            if (m_quit || !m_tasks.empty()) break;
            if (linger.count() <= 0 || (!lock.WaitFor(m_cv, linger) && !m_quit && m_tasks.empty())) {
                m_running = false;  // idle: the next Post starts another thread
                return;
            }
        }
        if (m_quit) break;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.Unlock();
        try {
            task();
        } catch (...) {
            ReportFailure(m_onFailure, std::current_exception());
        }
        task = nullptr;  // what it holds goes before the next task, outside the lock
        lock.Lock();
    }
    m_running = false;
    Task last = std::move(m_last);
    lock.Unlock();
    // Nothing of the worker is touched after this: it may be gone already.
    if (last) last();
}

}  // namespace rk::base
