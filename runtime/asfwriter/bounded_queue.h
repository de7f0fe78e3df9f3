// A queue between threads with a fixed capacity: Push waits while it is
// full, Pop waits while it is empty. Close lets the consumer drain what is
// queued; Abort wakes both sides at once and drops the rest.
//
// Waking a thread costs more than handing it an item, so the queue may be
// given hysteresis: a producer that found it full is woken only once it
// has drained to `lowMark` items, and a consumer that found it empty only
// once `batch` items are queued (or the queue is full, closed or aborted).
// A consumer batch suits only a producer that never waits for the consumer
// by any other road, since the consumer does not see the items before the
// batch is complete.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace rk::asfwriter {

template <class T>
class BoundedQueue {
public:
    // By default every item wakes a waiting consumer and every free place a
    // waiting producer.
    explicit BoundedQueue(size_t capacity, size_t lowMark = SIZE_MAX, size_t batch = 1)
        : m_capacity(std::max<size_t>(capacity, 1)),
          m_lowMark(std::min(lowMark, m_capacity - 1)),
          m_batch(std::clamp<size_t>(batch, 1, m_capacity)) {}

    // False when the queue was closed or aborted.
    bool Push(T item) {
        std::unique_lock lock(m_lock);
        while (!m_aborted && !m_closed && m_items.size() >= m_capacity) {
            ++m_producersWaiting;
            m_room.wait(lock, [&] { return m_aborted || m_closed || m_items.size() <= m_lowMark; });
            --m_producersWaiting;
        }
        if (m_aborted || m_closed) return false;
        m_items.push_back(std::move(item));
        // A full queue always wakes the consumer: the producer waits next.
        if (m_consumersWaiting > 0 && m_items.size() >= m_batch) m_ready.notify_all();
        return true;
    }
    // Empty once the queue is closed and drained, or aborted.
    std::optional<T> Pop() {
        std::unique_lock lock(m_lock);
        while (!m_aborted && !m_closed && m_items.empty()) {
            ++m_consumersWaiting;
            m_ready.wait(lock, [&] { return m_aborted || m_closed || m_items.size() >= m_batch; });
            --m_consumersWaiting;
        }
        if (m_aborted || m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        if (m_producersWaiting > 0 && m_items.size() <= m_lowMark) m_room.notify_all();
        return item;
    }
    void Close() {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_room.notify_all();
        m_ready.notify_all();
    }
    void Abort() {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_items.clear();
        m_room.notify_all();
        m_ready.notify_all();
    }
    void Reset() {
        std::lock_guard lock(m_lock);
        m_items.clear();
        m_closed = m_aborted = false;
    }

private:
    const size_t m_capacity;
    const size_t m_lowMark;  // a waiting producer is woken at this many items or fewer
    const size_t m_batch;    // a waiting consumer is woken at this many items or more
    std::mutex m_lock;
    std::condition_variable m_room;   // producers wait here
    std::condition_variable m_ready;  // consumers wait here
    std::deque<T> m_items;
    size_t m_producersWaiting = 0;
    size_t m_consumersWaiting = 0;
    bool m_closed = false;
    bool m_aborted = false;
};

}  // namespace rk::asfwriter
