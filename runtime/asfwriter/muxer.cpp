/*
 * Passes packets from several threads to one writer in two stages: a push first waits under m_lock
 * until its stream has room, then writes under m_writeLock. After each write Settle copies the
 * writer's result and queue depths into the state that m_lock guards, and wakes the waiting
 * pushes. A failure or cancel is kept there too, and a later push or end checks for it before
 * touching the writer.
 */
#include "runtime/asfwriter/muxer.h"

#include <memory>
#include <string>

namespace rk::asfwriter {

Muxer::Muxer(const asf::WriterConfig& config, std::vector<WORD> streamNumbers)
    : m_numbers(std::move(streamNumbers)), m_config(config) {
    // Each stream is bounded here, so the writer's own caps, which would
    // let a stream's packets out ahead of the others, are not needed.
    m_config.maxQueuedObjects = SIZE_MAX;
    m_config.maxQueuedBytes = SIZE_MAX;
    m_ended.assign(m_numbers.size(), false);
    m_depth.assign(m_numbers.size(), 0);
}

Muxer::~Muxer() {
    bool done = false;
    {
        base::MutexLock lock(m_lock);
        done = m_done;
    }
    // m_lock is released by now: a thread holding m_writeLock may take m_lock, so nesting them the
    // other way round could deadlock.
    base::MutexLock write(m_writeLock);
    if (!done) m_writer.Abort();
}

HRESULT Muxer::Open(const std::string& target) {
    base::MutexLock write(m_writeLock);
    HRESULT hr = m_writer.Configure(m_config);
    if (SUCCEEDED(hr)) hr = m_writer.Open(target);
    Settle(hr);
    return hr;
}

base::Flow Muxer::Refused() const { return FAILED(m_hr) ? base::Flow::Failed : base::Flow::Stopped; }

base::Flow Muxer::Misused(size_t stream) {
    base::MutexLock lock(m_lock);
    if (SUCCEEDED(m_hr)) {
        m_hr = E_INVALIDARG;
        m_error = "no stream " + std::to_string(stream) + " in the output";
    }
    m_room.NotifyAll();
    return base::Flow::Failed;
}

base::Flow Muxer::Push(size_t stream, codec::Packet&& packet) {
    if (stream >= m_numbers.size()) return Misused(stream);
    {
        // m_writeLock is not held during this wait, since room comes from other streams' writes,
        // which need it.
        base::MutexLock lock(m_lock);
        while (SUCCEEDED(m_hr) && !m_cancelled && m_depth[stream] >= kMaxQueued) lock.Wait(m_room);
        if (FAILED(m_hr) || m_cancelled) return Refused();
    }
    // The writer keeps the packet itself while it waits for the other streams.
    auto owned = std::make_shared<const codec::Packet>(std::move(packet));
    base::MutexLock write(m_writeLock);
    {
        base::MutexLock lock(m_lock);
        // A failure or cancel may have come while waiting for m_writeLock. The depth is not read
        // again, so the kMaxQueued bound relies on one pushing thread per stream.
        if (FAILED(m_hr) || m_cancelled) return Refused();
    }
    if (m_ended[stream]) return base::Flow::End;
    const codec::Packet& p = *owned;
    HRESULT hr = m_writer.WriteObject(m_numbers[stream], p.start, p.duration, p.keyFrame, p.data.data(),
                                      p.data.size(), owned);
    return Settle(hr);
}

base::Flow Muxer::End(size_t stream) {
    if (stream >= m_numbers.size()) return Misused(stream);
    base::MutexLock write(m_writeLock);
    {
        base::MutexLock lock(m_lock);
        if (FAILED(m_hr) || m_cancelled) return Refused();
    }
    if (m_ended[stream]) return base::Flow::End;
    // Set before the writer is called, so a second End cannot end the stream twice.
    m_ended[stream] = true;
    HRESULT hr = m_writer.EndStream(m_numbers[stream]);
    bool all = true;
    for (bool e : m_ended) all = all && e;
    if (SUCCEEDED(hr) && all) {
        hr = m_writer.Finish();
        if (SUCCEEDED(hr)) {
            base::MutexLock lock(m_lock);
            m_done = true;
        }
    }
    return Settle(hr);
}

base::Flow Muxer::Settle(HRESULT hr) {
    std::string error;
    if (FAILED(hr)) {
        error = m_writer.LastError();
        m_writer.Abort();
    }
    base::MutexLock lock(m_lock);
    if (FAILED(hr) && SUCCEEDED(m_hr)) {
        m_hr = hr;
        m_error = std::move(error);
    }
    // One write can release packets of other streams, so every depth is refreshed: a push stuck at
    // 256 goes on once another stream's packet brings its depth to 255 or less.
    for (size_t i = 0; i < m_numbers.size(); ++i) m_depth[i] = m_writer.QueuedObjects(m_numbers[i]);
    m_room.NotifyAll();
    return FAILED(hr) ? base::Flow::Failed : base::Flow::Ok;
}

void Muxer::Cancel() {
    base::MutexLock lock(m_lock);
    // The writer is not touched here; the destructor aborts it unless the file was finished.
    m_cancelled = true;
    m_room.NotifyAll();
}

bool Muxer::Done() const {
    base::MutexLock lock(m_lock);
    return m_done;
}

HRESULT Muxer::Status() const {
    base::MutexLock lock(m_lock);
    return m_hr;
}

std::string Muxer::LastError() const {
    base::MutexLock lock(m_lock);
    return m_error;
}

}  // namespace rk::asfwriter
