// A queue from one producer thread to one consumer thread, bounded by the
// bytes of what it holds, so that decoding ahead takes a known amount of
// memory however long the clip. An empty queue takes any item, so an item
// larger than the bound still passes (the producer then waits for the
// consumer to take it). The producer ends the queue with a status (the end,
// or a failure with its message), which the consumer gets after the items
// before it; Cancel drops everything and wakes both sides for good.
//
// Waking a thread costs more than handing it an item, so the queue may be
// given hysteresis: a producer that found no room is woken only once the
// queue has drained to `lowBytes` (or is empty), and a consumer that found
// it empty only once `batch` items are queued, the producer waits for
// room, or the queue is closed or cancelled. A consumer batch suits only a
// producer that never waits for the consumer by any other road.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/types.h"

namespace rk::des {

template <class T>
class BoundedQueue {
public:
    // By default every item wakes a waiting consumer and every item taken a
    // waiting producer.
    explicit BoundedQueue(size_t limitBytes, size_t lowBytes = SIZE_MAX, size_t batch = 1)
        : m_limit(limitBytes), m_low(std::min(lowBytes, limitBytes)), m_batch(std::max<size_t>(batch, 1)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room; false when the queue was cancelled (the item is dropped).
    bool Push(T&& item) {
        const size_t bytes = item.data.size();
        std::unique_lock lock(m_lock);
        while (!m_cancelled && !m_items.empty() && m_bytes + bytes > m_limit) {
            ++m_producersWaiting;
            if (m_consumersWaiting > 0) m_ready.notify_all();  // short of its batch, it must not wait for more
            m_room.wait(lock, [&] {
                return m_cancelled || m_items.empty() || (m_bytes <= m_low && m_bytes + bytes <= m_limit);
            });
            --m_producersWaiting;
        }
        if (m_cancelled || m_closed) return false;
        m_bytes += bytes;
        m_peak = std::max(m_peak, m_bytes);
        m_items.push_back(std::move(item));
        if (m_consumersWaiting > 0 && m_items.size() >= m_batch) m_ready.notify_all();
        return true;
    }

    // No more items: `status` is S_FALSE for the end or a failure, with
    // `message` saying why. Only the first call counts.
    void Close(HRESULT status = S_FALSE, std::string message = {}) {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        m_closed = true;
        m_status = status;
        m_message = std::move(message);
        m_room.notify_all();
        m_ready.notify_all();
    }

    // Drops what is queued, handing it to the caller; every wait returns,
    // now and later.
    std::deque<T> Cancel() {
        std::deque<T> dropped;
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        dropped.swap(m_items);
        m_bytes = 0;
        m_room.notify_all();
        m_ready.notify_all();
        return dropped;
    }

    // S_OK with the next item; once the queue is drained the status it was
    // closed with (`message`, when given, gets its text); E_ABORT when it
    // was cancelled.
    HRESULT Pop(T& item, std::string* message = nullptr) {
        std::unique_lock lock(m_lock);
        while (!m_cancelled && !m_closed && m_items.empty()) {
            ++m_consumersWaiting;
            m_ready.wait(lock, [&] {
                return m_cancelled || m_closed || m_items.size() >= m_batch ||
                       (!m_items.empty() && m_producersWaiting > 0);
            });
            --m_consumersWaiting;
        }
        if (m_cancelled) return E_ABORT;
        if (m_items.empty()) {
            if (message) *message = m_message;
            return m_status;
        }
        item = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= item.data.size();
        if (m_producersWaiting > 0 && (m_items.empty() || m_bytes <= m_low)) m_room.notify_all();
        return S_OK;
    }

    // The most bytes held at once so far.
    size_t PeakBytes() const {
        std::lock_guard lock(m_lock);
        return m_peak;
    }

private:
    const size_t m_limit;
    const size_t m_low;    // a waiting producer is woken at this many bytes or fewer
    const size_t m_batch;  // a waiting consumer is woken at this many items or more
    mutable std::mutex m_lock;
    std::condition_variable m_room;   // the producer waits here
    std::condition_variable m_ready;  // the consumer waits here
    std::deque<T> m_items;
    size_t m_bytes = 0;
    size_t m_peak = 0;
    size_t m_producersWaiting = 0;
    size_t m_consumersWaiting = 0;
    bool m_closed = false;
    bool m_cancelled = false;
    HRESULT m_status = S_FALSE;
    std::string m_message;
};

}  // namespace rk::des
