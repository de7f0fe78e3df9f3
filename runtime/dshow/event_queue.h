// The graph's event queue: events posted by filters (on any thread), read by
// the application with a time-out. The event handle is set while the queue
// holds events.
#pragma once

#include <deque>

#include "platform/types.h"
#include "runtime/base/mutex.h"

namespace rk::dshow {

class EventQueue {
public:
    EventQueue();
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void Post(long code, LONG_PTR param1, LONG_PTR param2);
    // S_OK with an event; E_ABORT when none arrived within msTimeout
    // (0xFFFFFFFF or a negative value waits without limit).
    HRESULT Get(long& code, LONG_PTR& param1, LONG_PTR& param2, long msTimeout);
    void Clear();
    HANDLE Handle() const { return m_hEvent; }

private:
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    base::Mutex m_lock;
    base::CondVar m_posted;  // an event was posted
    std::deque<Event> m_events GUARDED_BY(m_lock);
    const HANDLE m_hEvent;  // set and reset under m_lock, with m_events
};

}  // namespace rk::dshow
