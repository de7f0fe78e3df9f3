// A queue between threads bounded by the cost of what it holds: one per
// item, or an item's bytes, so that memory stays known however long the
// stream. Push waits while there is no room; an empty queue takes any item,
// so one costlier than the bound still passes. The producer ends the queue
// with Close (the end, or a failure with its message), which the consumer
// gets after the items before it; Cancel drops everything and wakes both
// sides for good.
//
// Waking a thread costs more than handing it an item, so the queue may be
// given hysteresis: a producer that found no room is woken only once the
// queue has drained to `lowMark` (or is empty), and a consumer that found
// it empty only once `batch` items are queued, the queue is full, a
// producer waits for room, or the queue is closed or cancelled. A batch
// suits only a producer that never waits for the consumer by any other
// road: the consumer does not see a short batch until then.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/types.h"
#include "runtime/base/flow.h"
#include "runtime/base/mutex.h"

namespace rk::base {

// Costs: every item 1, or the bytes of its `data`.
struct OneEach {
    template <class T>
    size_t operator()(const T&) const {
        return 1;
    }
};
struct DataBytes {
    template <class T>
    size_t operator()(const T& item) const {
        return item.data.size();
    }
};

template <class T, class Cost = OneEach>
class BoundedQueue {
public:
    // By default every item wakes a waiting consumer and every item taken a
    // waiting producer.
    explicit BoundedQueue(size_t limit, size_t lowMark = SIZE_MAX, size_t batch = 1)
        : m_limit(limit), m_low(std::min(lowMark, limit)), m_batch(std::max<size_t>(batch, 1)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room. Ok; otherwise the item is dropped: Stopped after
    // Cancel, End or Failed after Close.
    Flow Push(T&& item) {
        const size_t cost = Cost{}(item);
        MutexLock lock(m_lock);
        while (!m_cancelled && !m_closed && !m_items.empty() && m_cost + cost > m_limit) {
            ++m_producersWaiting;
            if (m_consumersWaiting > 0) m_ready.NotifyAll();  // short of its batch, it must not wait for more
            do {
                lock.Wait(m_room);
            } while (!m_cancelled && !m_closed && !m_items.empty() && !(m_cost <= m_low && m_cost + cost <= m_limit));
            --m_producersWaiting;
        }
        if (m_cancelled) return Flow::Stopped;
        if (m_closed) return Ended();
        m_cost += cost;
        m_peak = std::max(m_peak, m_cost);
        m_items.push_back(std::move(item));
        if (m_consumersWaiting > 0 && (m_items.size() >= m_batch || m_cost >= m_limit)) m_ready.NotifyAll();
        return Flow::Ok;
    }

    // Ok with the next item; once the queue is closed and drained, End or
    // Failed; Stopped once it was cancelled.
    Flow Pop(T& item) {
        MutexLock lock(m_lock);
        while (!m_cancelled && !m_closed && m_items.empty()) {
            ++m_consumersWaiting;
            do {
                lock.Wait(m_ready);
            } while (!m_cancelled && !m_closed && !ConsumerDue());
            --m_consumersWaiting;
        }
        if (m_cancelled) return Flow::Stopped;
        if (m_items.empty()) return Ended();
        item = std::move(m_items.front());
        m_items.pop_front();
        m_cost -= Cost{}(item);
        if (m_producersWaiting > 0 && (m_items.empty() || m_cost <= m_low)) m_room.NotifyAll();
        return Flow::Ok;
    }

    // No more items: `status` S_FALSE (or S_OK) for the end, or a failure
    // with `message` saying why. Only the first call counts.
    void Close(HRESULT status = S_FALSE, std::string message = {}) {
        MutexLock lock(m_lock);
        if (m_closed) return;
        m_closed = true;
        m_status = SUCCEEDED(status) ? S_FALSE : status;
        m_message = std::move(message);
        m_room.NotifyAll();
        m_ready.NotifyAll();
    }

    // Drops what is queued, handing it to the caller; every wait returns,
    // now and later.
    std::deque<T> Cancel() {
        std::deque<T> dropped;
        MutexLock lock(m_lock);
        m_cancelled = true;
        dropped.swap(m_items);
        m_cost = 0;
        m_room.NotifyAll();
        m_ready.NotifyAll();
        return dropped;
    }

    // What the queue was closed with: S_FALSE for the end (also while open).
    HRESULT Status() const {
        MutexLock lock(m_lock);
        return m_status;
    }
    std::string Message() const {
        MutexLock lock(m_lock);
        return m_message;
    }
    // The highest cost held at once so far.
    size_t PeakCost() const {
        MutexLock lock(m_lock);
        return m_peak;
    }

private:
    Flow Ended() const REQUIRES(m_lock) { return FAILED(m_status) ? Flow::Failed : Flow::End; }
    bool ConsumerDue() const REQUIRES(m_lock) {
        return m_items.size() >= m_batch || (!m_items.empty() && (m_producersWaiting > 0 || m_cost >= m_limit));
    }

    const size_t m_limit;
    const size_t m_low;    // a waiting producer is woken at this cost or lower
    const size_t m_batch;  // a waiting consumer is woken at this many items or more
    mutable Mutex m_lock;
    CondVar m_room;   // producers wait here
    CondVar m_ready;  // consumers wait here
    std::deque<T> m_items GUARDED_BY(m_lock);
    size_t m_cost GUARDED_BY(m_lock) = 0;
    size_t m_peak GUARDED_BY(m_lock) = 0;
    size_t m_producersWaiting GUARDED_BY(m_lock) = 0;
    size_t m_consumersWaiting GUARDED_BY(m_lock) = 0;
    bool m_closed GUARDED_BY(m_lock) = false;
    bool m_cancelled GUARDED_BY(m_lock) = false;
    HRESULT m_status GUARDED_BY(m_lock) = S_FALSE;
    std::string m_message GUARDED_BY(m_lock);
};

}  // namespace rk::base
