/*
 * Hands events from posting threads to readers in the order they were posted, with one mutex
 * covering both the deque and the state of the handle. Get sleeps on the condition variable, not
 * on the handle, which serves callers that wait by themselves.
 */
#include "runtime/dshow/event_queue.h"

#include <chrono>

#include "platform/win32.h"

namespace rk::dshow {

EventQueue::EventQueue() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

EventQueue::~EventQueue() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

void EventQueue::Post(long code, LONG_PTR param1, LONG_PTR param2) {
    {
        base::MutexLock lock(m_lock);
        m_events.push_back({code, param1, param2});
        if (m_hEvent) SetEvent(m_hEvent);
    }
    m_posted.NotifyAll();
}

HRESULT EventQueue::Get(long& code, LONG_PTR& param1, LONG_PTR& param2, long msTimeout) {
    base::MutexLock lock(m_lock);
    // INFINITE arrives as 0xFFFFFFFF, which a 64-bit long keeps positive.
    const bool forever = msTimeout < 0 || msTimeout == static_cast<long>(0xFFFFFFFFul);
    // Fixed once, so a wake-up that finds the queue empty again does not lengthen the wait. With a
    // time-out of 0 an empty queue gives E_ABORT at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : msTimeout);
    while (m_events.empty()) {
        if (forever) {
            lock.Wait(m_posted);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return E_ABORT;
        lock.WaitFor(m_posted, deadline - now);
    }
    const Event e = m_events.front();
    m_events.pop_front();
    if (m_events.empty() && m_hEvent) ResetEvent(m_hEvent);
    code = e.code;
    param1 = e.param1;
    param2 = e.param2;
    return S_OK;
}

void EventQueue::Clear() {
    base::MutexLock lock(m_lock);
    m_events.clear();
    if (m_hEvent) ResetEvent(m_hEvent);
}

}  // namespace rk::dshow
