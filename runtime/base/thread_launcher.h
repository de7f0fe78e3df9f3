// The one way the runtime starts a thread. A thread that cannot be created
// is a failure the caller returns, not an exception; an exception out of a
// thread's body goes to the component's failure path instead of ending the
// process (an allocation failure as E_OUTOFMEMORY, as everywhere else).
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/types.h"

namespace rk::base {

// Called on the thread, with the failure and what it says.
using ThreadFailure = std::function<void(HRESULT, const std::string&)>;

// A started thread; joined when it goes, unless it was detached.
class Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    ~Thread() { Join(); }

    bool Joinable() const { return m_thread.joinable(); }
    void Join();
    void Detach();
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    friend HRESULT Launch(Thread& out, std::function<void()> body, ThreadFailure onFailure, std::string* error);
    std::thread m_thread;
};

// Runs `body` on a new thread held by `out` (a thread it held is joined
// first). When no thread can be started: the failure, with `error` saying
// why, and neither `body` nor `onFailure` runs.
HRESULT Launch(Thread& out, std::function<void()> body, ThreadFailure onFailure = {}, std::string* error = nullptr);

// What an exception caught at a thread's top stands for.
HRESULT HresultFromException(std::exception_ptr e, std::string& message);

// Tells `onFailure` (when set) what the exception caught at a thread's top
// stands for. A failure of the report itself (no memory to tell it) is
// dropped: the thread then ends without its report rather than the process.
void ReportFailure(const ThreadFailure& onFailure, std::exception_ptr e) noexcept;

// For tests: the next `count` launches fail as if the system had no thread
// left to give (0 ends it).
void FailNextLaunches(int count);

}  // namespace rk::base
