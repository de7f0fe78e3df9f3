/*
 * Runs queued decode jobs on a fixed set of threads. Start launches threads that loop in Serve,
 * Post appends a run and wakes one of them, and Stop sets the flag, empties the queue and joins.
 * m_lock covers the queue and the flag but is released while the body decodes, so Post need not
 * wait for a decode to finish.
 */
#include "runtime/des/run_workers.h"

#include <exception>

namespace rk::des {

HRESULT RunWorkers::Start(size_t count, std::string& error) {
    HRESULT hr = S_OK;
    for (size_t i = 0; i < count; ++i) {
        base::Thread worker;
        hr = base::Launch(worker, [this] { Serve(); }, {}, &error);
        if (FAILED(hr)) break;
        m_workers.push_back(std::move(worker));
    }
    return m_workers.empty() ? hr : S_OK;
}

void RunWorkers::Post(std::shared_ptr<DecodeRun> run) {
    base::MutexLock lock(m_lock);
    if (m_stopped) return;
    m_runs.push_back(std::move(run));
    m_waiting.NotifyOne();
}

void RunWorkers::Stop() {
    std::deque<std::shared_ptr<DecodeRun>> dropped;  // let go outside the lock
    {
        base::MutexLock lock(m_lock);
        m_stopped = true;
        dropped.swap(m_runs);
        m_waiting.NotifyAll();
    }
    // Joined with m_lock released: a worker needs it to see m_stopped and leave Serve.
    for (base::Thread& worker : m_workers) worker.Join();
    m_workers.clear();
}

void RunWorkers::Serve() {
    for (;;) {
        std::shared_ptr<DecodeRun> run;
        {
            base::MutexLock lock(m_lock);
            while (!m_stopped && m_runs.empty()) lock.Wait(m_waiting);
            if (m_stopped) return;
            run = std::move(m_runs.front());
            m_runs.pop_front();
        }
        DecodeOne(*run);
    }
}

// A failure the body throws (no memory) ends the run as its decoder's
// failure would; the worker goes on with the next.
void RunWorkers::DecodeOne(DecodeRun& run) {
    try {
        m_body(run);
    } catch (...) {
        bool told = false;
        base::ReportFailure(
            [&](HRESULT hr, const std::string& why) {
                run.Fail(hr, "a clip could not be decoded: " + why);
                told = true;
            },
            std::current_exception());
        // The lambda was not reached, so the run has not been failed yet; the empty text needs no
        // memory.
        if (!told) run.Fail(E_OUTOFMEMORY, {});
    }
}

}  // namespace rk::des
