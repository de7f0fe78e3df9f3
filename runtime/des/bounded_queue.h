// A queue from one producer thread to one consumer thread, bounded by the
// bytes of what it holds, so that decoding ahead takes a known amount of
// memory however long the clip. An empty queue takes any item, so an item
// larger than the bound still passes (the producer then waits for the
// consumer to take it). The producer ends the queue with a status (the end,
// or a failure with its message), which the consumer gets after the items
// before it; Cancel drops everything and wakes both sides for good.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "platform/types.h"

namespace rk::des {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t limitBytes) : m_limit(limitBytes) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room; false when the queue was cancelled (the item is dropped).
    bool Push(T&& item) {
        const size_t bytes = item.data.size();
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_cancelled || m_items.empty() || m_bytes + bytes <= m_limit; });
        if (m_cancelled || m_closed) return false;
        m_bytes += bytes;
        m_peak = std::max(m_peak, m_bytes);
        m_items.push_back(std::move(item));
        m_changed.notify_all();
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
        m_changed.notify_all();
    }

    // Drops what is queued, handing it to the caller; every wait returns,
    // now and later.
    std::deque<T> Cancel() {
        std::deque<T> dropped;
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        dropped.swap(m_items);
        m_bytes = 0;
        m_changed.notify_all();
        return dropped;
    }

    // S_OK with the next item; once the queue is drained the status it was
    // closed with (`message`, when given, gets its text); E_ABORT when it
    // was cancelled.
    HRESULT Pop(T& item, std::string* message = nullptr) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_cancelled || !m_items.empty() || m_closed; });
        if (m_cancelled) return E_ABORT;
        if (m_items.empty()) {
            if (message) *message = m_message;
            return m_status;
        }
        item = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= item.data.size();
        m_changed.notify_all();
        return S_OK;
    }

    // The most bytes held at once so far.
    size_t PeakBytes() const {
        std::lock_guard lock(m_lock);
        return m_peak;
    }

private:
    const size_t m_limit;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    size_t m_bytes = 0;
    size_t m_peak = 0;
    bool m_closed = false;
    bool m_cancelled = false;
    HRESULT m_status = S_FALSE;
    std::string m_message;
};

}  // namespace rk::des
