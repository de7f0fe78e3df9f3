// A thread that carries out tasks one at a time in the order they were
// posted, and leaves once it has had nothing to do for a moment; the next
// task starts another. Thousands of idle owners (readers of files opened in
// turn) so hold no threads and no stacks.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/types.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_annotations.h"
#include "runtime/base/thread_launcher.h"

namespace rk::base {

class SerialWorker {
public:
    using Task = std::function<void()>;
    // How long an idle thread waits for the next task before it leaves;
    // asked on the thread, without the worker's lock, each time it is idle.
    using Linger = std::function<std::chrono::milliseconds()>;

    // `onFailure` gets an exception out of a task (the thread goes on with
    // the next one).
    explicit SerialWorker(Linger linger = {}, ThreadFailure onFailure = {});
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `task`, starting a thread when none runs; that thread holds
    // `keepAlive` until it has left. A failure (the task is dropped) when
    // no thread can be started, with `error` saying why; S_FALSE after
    // Shutdown.
    HRESULT Post(Task task, std::shared_ptr<void> keepAlive = {}, std::string* error = nullptr) EXCLUDES(m_lock);

    // Drops the queued tasks; the thread leaves after the task it runs.
    // `last` runs as it leaves, or here when no thread runs. Waits for the
    // thread unless called on it.
    void Shutdown(Task last = {}) EXCLUDES(m_lock);

    bool OnWorkerThread() const { return std::this_thread::get_id() == m_threadId.load(); }

private:
    void Run() EXCLUDES(m_lock);

    const Linger m_linger;
    const ThreadFailure m_onFailure;
    Mutex m_lock;
    CondVar m_cv;
    std::deque<Task> m_tasks GUARDED_BY(m_lock);
    bool m_running GUARDED_BY(m_lock) = false;  // a thread runs Run
    bool m_quit GUARDED_BY(m_lock) = false;
    Task m_last GUARDED_BY(m_lock);
    Thread m_thread GUARDED_BY(m_lock);  // the latest thread
    std::atomic<std::thread::id> m_threadId;
};

}  // namespace rk::base
