#include "runtime/asfwriter/muxer.h"

namespace rk::asfwriter {

Muxer::Muxer(const asf::WriterConfig& config, std::vector<WORD> streamNumbers) : m_config(config) {
    for (WORD n : streamNumbers) m_queues.push_back(Queue{n, {}, false});
}

Muxer::~Muxer() {
    std::lock_guard lock(m_lock);
    if (!m_done) m_writer.Abort();
}

HRESULT Muxer::Open(const std::string& target) {
    std::lock_guard lock(m_lock);
    HRESULT hr = m_writer.Configure(m_config);
    if (SUCCEEDED(hr)) hr = m_writer.Open(target);
    if (FAILED(hr)) {
        m_error = m_writer.LastError();
        m_hr = hr;
    }
    return hr;
}

HRESULT Muxer::Push(size_t stream, codec::Packet&& packet) {
    std::unique_lock lock(m_lock);
    if (stream >= m_queues.size()) return E_INVALIDARG;
    Queue& q = m_queues[stream];
    m_cv.wait(lock, [&] { return FAILED(m_hr) || m_cancelled || q.packets.size() < kMaxQueued; });
    if (FAILED(m_hr)) return m_hr;
    if (m_cancelled) return E_ABORT;
    q.packets.push_back(std::move(packet));
    HRESULT hr = WriteReady();
    m_cv.notify_all();
    return hr;
}

HRESULT Muxer::End(size_t stream) {
    std::unique_lock lock(m_lock);
    if (stream >= m_queues.size()) return E_INVALIDARG;
    if (FAILED(m_hr)) return m_hr;
    if (m_cancelled) return E_ABORT;
    m_queues[stream].ended = true;
    HRESULT hr = WriteReady();
    m_cv.notify_all();
    return hr;
}

void Muxer::Cancel() {
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    m_cv.notify_all();
}

bool Muxer::Done() const {
    std::lock_guard lock(m_lock);
    return m_done;
}

// Writes packets while every stream that may still send has one queued, the
// earliest first, so that the file is interleaved by time; finishes the
// file when every stream has ended and been written.
HRESULT Muxer::WriteReady() {
    for (;;) {
        Queue* next = nullptr;
        bool blocked = false;
        for (Queue& q : m_queues) {
            if (q.packets.empty()) {
                if (!q.ended) blocked = true;
                continue;
            }
            if (!next || q.packets.front().start < next->packets.front().start) next = &q;
        }
        if (blocked || !next) break;
        codec::Packet& p = next->packets.front();
        HRESULT hr = m_writer.WriteObject(next->number, p.start, p.duration, p.keyFrame, p.data.data(), p.data.size());
        if (FAILED(hr)) {
            m_error = m_writer.LastError();
            m_hr = hr;
            m_writer.Abort();
            return hr;
        }
        next->packets.pop_front();
    }
    bool all = true;
    for (const Queue& q : m_queues) all = all && q.ended && q.packets.empty();
    if (all && !m_done) {
        HRESULT hr = m_writer.Finish();
        if (FAILED(hr)) {
            m_error = m_writer.LastError();
            m_hr = hr;
            m_writer.Abort();
            return hr;
        }
        m_done = true;
    }
    return S_OK;
}

}  // namespace rk::asfwriter
