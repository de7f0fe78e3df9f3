// A queue between two threads with a fixed capacity: Push waits while it is
// full, Pop waits while it is empty. Close lets the consumer drain what is
// queued; Abort wakes both sides at once and drops the rest.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace rk::asfwriter {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : m_capacity(capacity) {}

    // False when the queue was closed or aborted.
    bool Push(T item) {
        std::unique_lock lock(m_lock);
        m_cv.wait(lock, [&] { return m_aborted || m_closed || m_items.size() < m_capacity; });
        if (m_aborted || m_closed) return false;
        m_items.push_back(std::move(item));
        m_cv.notify_all();
        return true;
    }
    // Empty once the queue is closed and drained, or aborted.
    std::optional<T> Pop() {
        std::unique_lock lock(m_lock);
        m_cv.wait(lock, [&] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_cv.notify_all();
        return item;
    }
    void Close() {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_cv.notify_all();
    }
    void Abort() {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_items.clear();
        m_cv.notify_all();
    }
    void Reset() {
        std::lock_guard lock(m_lock);
        m_items.clear();
        m_closed = m_aborted = false;
    }

private:
    const size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<T> m_items;
    bool m_closed = false;
    bool m_aborted = false;
};

}  // namespace rk::asfwriter
