// The fixed set of threads that decode a group's runs: started once, each
// takes the runs waiting in play order, one at a time. As many as runs may
// be in flight, so the run being played never waits for a thread: the ones
// before it in play order are played out or dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/mutex.h"
#include "runtime/base/thread_annotations.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/des/decode_run.h"

namespace rk::des {

class RunWorkers {
public:
    // Decodes one run on a worker; an exception out of it fails that run.
    using Body = std::function<void(DecodeRun&)>;
    explicit RunWorkers(Body body) : m_body(std::move(body)) {}
    ~RunWorkers() { Stop(); }
    RunWorkers(const RunWorkers&) = delete;
    RunWorkers& operator=(const RunWorkers&) = delete;

    // Starts `count` workers. A failure, with `error` saying why, only when
    // none could be started; fewer than asked decode the same, one after
    // the other.
    HRESULT Start(size_t count, std::string& error) EXCLUDES(m_lock);
    // Queues `run` behind the runs waiting; dropped once stopped.
    void Post(std::shared_ptr<DecodeRun> run) EXCLUDES(m_lock);
    // Drops the waiting runs and joins the workers (the runs they decode
    // must have been cancelled).
    void Stop() EXCLUDES(m_lock);

private:
    void Serve() EXCLUDES(m_lock);
    void DecodeOne(DecodeRun& run);

    const Body m_body;
    base::Mutex m_lock;
    base::CondVar m_waiting;  // a run waits, or stopping
    std::deque<std::shared_ptr<DecodeRun>> m_runs GUARDED_BY(m_lock);
    bool m_stopped GUARDED_BY(m_lock) = false;
    std::vector<base::Thread> m_workers;  // started and joined by the owner's thread alone
};

}  // namespace rk::des
