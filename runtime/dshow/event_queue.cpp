/*
 * Hands events from posting threads to a reader in posting order. m_lock guards the deque and
 * keeps the manual-reset event in step with it; readers inside Get wait on the condition variable,
 * outside code on the handle.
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
        std::lock_guard lock(m_lock);
        m_events.push_back({code, param1, param2});
        if (m_hEvent) SetEvent(m_hEvent);
    }
    m_cv.notify_all();
}

HRESULT EventQueue::Get(long& code, LONG_PTR& param1, LONG_PTR& param2, long msTimeout) {
    std::unique_lock lock(m_lock);
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout < 0)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(msTimeout), ready))
        return E_ABORT;
    const Event e = m_events.front();
    m_events.pop_front();
    // Reset under the same lock as the pop; otherwise a Post in between could have its signal
    // wiped while its event is still queued.
    if (m_events.empty() && m_hEvent) ResetEvent(m_hEvent);
    code = e.code;
    param1 = e.param1;
    param2 = e.param2;
    return S_OK;
}

void EventQueue::Clear() {
    std::lock_guard lock(m_lock);
    m_events.clear();
    if (m_hEvent) ResetEvent(m_hEvent);
}

}  // namespace rk::dshow
