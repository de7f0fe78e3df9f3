/*
 * Carries samples, end of stream and flushes from the input pin through the filter's hooks to the
 * output pin, either on the upstream thread or through a bounded queue served by one worker. The
 * pins forward type checks and stream calls to the core, and both modes end in Process and
 * ProcessEndOfStream. In own-thread mode m_queueLock guards the queue, m_stopping, m_flushing and
 * m_workResult, and one condition variable wakes both sides. m_workResult carries a downstream
 * refusal back to a later upstream call. OnStopping has to run before the worker is joined.
 */
#include "runtime/dshow/base/transform.h"

namespace rk::dshow {

TransformInputPin::TransformInputPin(TransformCore& filter, std::wstring name)
    : InputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return m_transform.CheckInputType(mt); }

HRESULT TransformInputPin::CompleteConnect(IPin*) { return m_transform.SetInputType(CurrentType()); }

void TransformInputPin::BreakConnect() { m_transform.InputDisconnected(); }

HRESULT TransformInputPin::OnReceive(IMediaSample* pSample) {
    return m_transform.m_ownThread ? m_transform.Enqueue(pSample) : m_transform.Process(pSample);
}

HRESULT TransformInputPin::OnEndOfStream() {
    return m_transform.m_ownThread ? m_transform.Enqueue(nullptr) : m_transform.ProcessEndOfStream();
}

// The flag is set and the queue emptied before the flush goes downstream, so an Enqueue waiting
// for room wakes and returns S_FALSE instead of holding up the upstream thread.
void TransformInputPin::OnBeginFlush() {
    if (m_transform.m_ownThread) {
        std::lock_guard lock(m_transform.m_queueLock);
        m_transform.m_flushing = true;
        m_transform.m_queue.clear();
        m_transform.m_queueCv.notify_all();
    }
    m_transform.Output().DeliverBeginFlush();
}

void TransformInputPin::OnEndFlush() {
    if (m_transform.m_ownThread) {
        std::lock_guard lock(m_transform.m_queueLock);
        m_transform.m_flushing = false;
        // A refusal from before the flush no longer counts, so Enqueue takes samples again.
        m_transform.m_workResult = S_OK;
    }
    m_transform.Discard();
    m_transform.Output().DeliverEndFlush();
}

TransformOutputPin::TransformOutputPin(TransformCore& filter, std::wstring name)
    : OutputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!m_transform.Input().IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_transform.CheckOutputType(mt);
}

std::vector<AmMediaType> TransformOutputPin::MediaTypes() {
    if (!m_transform.Input().IsConnected()) return {};
    return m_transform.OutputTypes();
}

HRESULT TransformOutputPin::CompleteConnect(IPin*) { return m_transform.SetOutputType(CurrentType()); }

TransformCore::TransformCore(const CLSID& clsid, std::wstring inName, std::wstring outName)
    : FilterCore(clsid), m_in(*this, std::move(inName)), m_out(*this, std::move(outName)) {}

BasePin* TransformCore::GetPin(size_t n) {
    if (n == 0) return &m_in;
    if (n == 1) return &m_out;
    return nullptr;
}

HRESULT TransformCore::DeliverOutput(IMediaSample* pSample) {
    HRESULT hr = m_out.Deliver(pSample);
    if (FAILED(hr)) m_downstreamFailed = true;
    return hr;
}

HRESULT TransformCore::Process(IMediaSample* pSample) {
    // Cleared for each sample, so that an earlier failure downstream cannot hide an error of this
    // filter's own.
    m_downstreamFailed = false;
    HRESULT hr = Transform(pSample);
    if (FAILED(hr) && !m_downstreamFailed && !IsStopped()) ReportError(hr);
    return hr;
}

HRESULT TransformCore::ProcessEndOfStream() {
    m_downstreamFailed = false;
    HRESULT hr = Drain();
    if (FAILED(hr) && !m_downstreamFailed && !IsStopped()) ReportError(hr);
    // End of stream goes on even after a failed drain, so that sinks finish.
    m_out.DeliverEndOfStream();
    return hr;
}

HRESULT TransformCore::Enqueue(IMediaSample* pSample) {
    std::unique_lock lock(m_queueLock);
    // With kQueueLength at 4, a fifth entry waits until Work takes one out; end of stream needs a
    // place like a sample. Stopping, flushing or a stored result ends the wait early.
    m_queueCv.wait(lock, [this] {
        return m_stopping || m_flushing || m_workResult != S_OK || m_queue.size() < kQueueLength;
    });
    if (m_stopping) return VFW_E_WRONG_STATE;
    if (m_flushing) return S_FALSE;
    // After a refusal downstream, end of stream still goes through.
    if (m_workResult != S_OK && pSample) return m_workResult;
    m_queue.push_back({pSample});
    m_queueCv.notify_all();
    return S_OK;
}

void TransformCore::Work(std::stop_token stop) {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_queueLock);
            // request_stop does not signal this condition variable. The wake-up comes from
            // OnStopping; without it the join would wait forever on an idle worker.
            m_queueCv.wait(lock, [&] { return m_stopping || stop.stop_requested() || !m_queue.empty(); });
            if (m_stopping || stop.stop_requested()) return;
            // Taken out under the lock but processed without it, so upstream can refill the place
            // meanwhile.
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_queueCv.notify_all();
        }
        if (!item.sample) {
            ProcessEndOfStream();
            continue;
        }
        HRESULT hr = Process(item.sample);
        if (hr != S_OK) {
            std::lock_guard lock(m_queueLock);
            // The first result other than S_OK is kept. Samples already queued are still
            // processed; only new ones are turned away.
            if (m_workResult == S_OK) m_workResult = hr;
            m_queueCv.notify_all();
        }
    }
}

void TransformCore::DropQueued() {
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
}

HRESULT TransformCore::OnActive() {
    // Runs before the worker is started, so the hook does not meet a running Transform.
    Discard();
    if (m_ownThread) {
        {
            std::lock_guard lock(m_queueLock);
            m_queue.clear();
            m_stopping = false;
            m_flushing = false;
            m_workResult = S_OK;
        }
        // An exception out of the work (no memory) fails the filter as a
        // failed sample does, and the input takes no more.
        return m_worker.Start([this](std::stop_token stop) { Work(stop); }, [this](HRESULT hr, const std::string&) {
            {
                std::lock_guard lock(m_queueLock);
                if (m_workResult == S_OK) m_workResult = hr;
                m_queueCv.notify_all();
            }
            if (!IsStopped()) ReportError(hr);
        });
    }
    return S_OK;
}

void TransformCore::OnStopping() {
    std::lock_guard lock(m_queueLock);
    m_stopping = true;
    m_queueCv.notify_all();
}

void TransformCore::OnInactive() {
    // The worker is joined first, so nothing takes from the queue while the leftover samples are
    // released.
    m_worker.Stop();
    DropQueued();
}

}  // namespace rk::dshow
