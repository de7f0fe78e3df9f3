// A mutex, its scoped lock and a condition variable that the thread-safety
// analysis understands (the standard library's are not annotated). A
// condition variable waits through the lock, which stays held as far as the
// analysis is concerned. Code outside this file uses these, not std::mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/base/thread_annotations.h"

namespace rk::base {

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { m_native.lock(); }
    void Unlock() RELEASE() { m_native.unlock(); }
    // True when the lock was free and is now held.
    bool TryLock() TRY_ACQUIRE(true) { return m_native.try_lock(); }

private:
    friend class MutexLock;
    std::mutex m_native;
};

// Waited on through a MutexLock; notified with or without the lock held.
class CondVar {
public:
    void NotifyOne() { m_native.notify_one(); }
    void NotifyAll() { m_native.notify_all(); }

private:
    friend class MutexLock;
    std::condition_variable m_native;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_native) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Callers loop on their own condition: a predicate lambda would be
    // checked as a function that holds no lock.
    void Wait(CondVar& cv) { cv.m_native.wait(m_lock); }
    // False once `timeout` has passed.
    template <class Rep, class Period>
    bool WaitFor(CondVar& cv, std::chrono::duration<Rep, Period> timeout) {
        return cv.m_native.wait_for(m_lock, timeout) == std::cv_status::no_timeout;
    }
    // For a stretch of work without the lock.
    void Unlock() RELEASE() { m_lock.unlock(); }
    void Lock() ACQUIRE() { m_lock.lock(); }

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace rk::base
