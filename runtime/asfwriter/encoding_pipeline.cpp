#include "runtime/asfwriter/encoding_pipeline.h"

#include "runtime/base/fault_injection.h"
#include "runtime/dshow/base/media_sample.h"

namespace rk::asfwriter {

EncodingPipeline::~EncodingPipeline() { Stop(); }

// Converted data wins over the sample; with neither, the span is empty. It points into the item or
// its sample, so it must not outlive them.
std::span<const BYTE> EncodingPipeline::Item::Bytes() const {
    if (!data.empty() || !sample) return data;
    return rk::dshow::SampleBytes(sample);
}

HRESULT EncodingPipeline::Start(Muxer* muxer, size_t index, OnEnd onEnd, std::string& error) {
    // Threads of an earlier run still use the old queues, so they are joined before the queues are
    // replaced.
    Stop();
    m_muxer = muxer;
    m_index = index;
    m_onEnd = std::move(onEnd);
    m_input = std::make_unique<ItemQueue>(kMaxQueued, kMaxQueued / 2, kMaxQueued / 2);
    m_converted = std::make_unique<ItemQueue>(4, 2, 2);
    Reset();
    {
        // Without this, Refused would go on returning the earlier run's failure.
        base::MutexLock lock(m_lock);
        m_hr = S_OK;
        m_error.clear();
    }
    // The encoding thread reports a failure of the converting thread as it
    // stops; its own goes to onEnd here.
    auto convertFailed = [this](HRESULT hr, const std::string& e) { Fail(hr, e); };
    auto encodeFailed = [this](HRESULT hr, const std::string& e) {
        Fail(hr, e);
        if (m_onEnd) m_onEnd(hr, e);
    };
    HRESULT hr = Converts() ? base::Launch(m_convertThread, [this] { ConvertLoop(); }, convertFailed, &error) : S_OK;
    // If this launch fails, the converting thread may already be running; the Stop below wakes and
    // joins it.
    if (SUCCEEDED(hr)) hr = base::Launch(m_encodeThread, [this] { EncodeLoop(); }, encodeFailed, &error);
    if (FAILED(hr)) Stop();
    return hr;
}

// Everything a thread can block on is cancelled before the joins, or they might never return.
// Cancelling the muxer ends it for all its streams, so it is left alone when no thread was started
// or all are joined already.
void EncodingPipeline::Stop() {
    if (m_input) m_input->Cancel();
    if (m_converted) m_converted->Cancel();
    if (m_muxer && (m_convertThread.Joinable() || m_encodeThread.Joinable())) m_muxer->Cancel();
    m_convertThread.Join();
    m_encodeThread.Join();
    m_muxer = nullptr;
}

// A queue refuses items after a failure or after a plain Stop; only the first leaves a code in
// m_hr, so the other gets the wrong-state code.
HRESULT EncodingPipeline::Refused() {
    base::MutexLock lock(m_lock);
    return FAILED(m_hr) ? m_hr : VFW_E_WRONG_STATE;
}

HRESULT EncodingPipeline::Push(Item item) {
    if (!m_input || m_input->Push(std::move(item)) != base::Flow::Ok) return Refused();
    return S_OK;
}

HRESULT EncodingPipeline::QueueEnd() {
    Item end;
    end.end = true;
    HRESULT hr = Push(std::move(end));
    if (SUCCEEDED(hr)) m_input->Close();
    return hr;
}

HRESULT EncodingPipeline::HandOver(codec::Packet&& packet, std::string& error) {
    return Answer(m_muxer->Push(m_index, std::move(packet)), error);
}

HRESULT EncodingPipeline::EndOfStream(std::string& error) { return Answer(m_muxer->End(m_index), error); }

// The encoders' calls answer in HRESULTs: E_ABORT is stopping, which ends
// the encoding thread without a report; a failure comes with its message.
HRESULT EncodingPipeline::Answer(base::Flow flow, std::string& error) {
    switch (flow) {
        case base::Flow::Ok:
            return S_OK;
        case base::Flow::Stopped:
            return E_ABORT;
        case base::Flow::End:
            error = "a packet after the end of its stream";
            return E_UNEXPECTED;
        case base::Flow::Failed:
            break;
    }
    error = m_muxer->LastError();
    const HRESULT hr = m_muxer->Status();
    return FAILED(hr) ? hr : E_FAIL;
}

// Reached only if a subclass returns true from Converts() without overriding this.
HRESULT EncodingPipeline::Convert(Item&, Item&, std::string&) { return E_NOTIMPL; }

void EncodingPipeline::Fail(HRESULT hr, const std::string& error) {
    {
        base::MutexLock lock(m_lock);
        // Cancelling makes the other thread's calls fail too; those later codes must not hide the
        // cause.
        if (SUCCEEDED(m_hr)) {
            m_hr = hr;
            m_error = error;
        }
    }
    // The pin's caller and the other thread stop waiting.
    m_input->Cancel();
    m_converted->Cancel();
}

void EncodingPipeline::ConvertLoop() {
    for (;;) {
        Item item;  // each goes before the next is waited for
        if (m_input->Pop(item) != base::Flow::Ok) return;
        if (item.end) {
            // The end item skips Convert, as it carries no picture or sound.
            if (m_converted->Push(std::move(item)) == base::Flow::Ok) m_converted->Close();
            return;
        }
        Item converted;
        std::string error;
        HRESULT hr = Convert(item, converted, error);
        if (FAILED(hr)) {
            Fail(hr, error);
            return;
        }
        item = Item();  // the source sample goes back before the encoder is waited for
        if (m_converted->Push(std::move(converted)) != base::Flow::Ok) return;
    }
}

void EncodingPipeline::EncodeLoop() {
    ItemQueue& source = Converts() ? *m_converted : *m_input;
    // EndEncoding runs whichever way this thread ends.
    struct End {
        EncodingPipeline& self;
        ~End() { self.EndEncoding(); }
    } end{*this};
    std::string error;
    // A failure here is handled by the first check in the loop, before anything is popped.
    HRESULT hr = BeginEncoding(error);
    for (;;) {
        if (FAILED(hr)) {
            if (hr == E_ABORT) return;  // the muxer was cancelled: stopping
            Fail(hr, error);
            if (m_onEnd) m_onEnd(hr, error);
            return;
        }
        Item item;  // each goes before the next is waited for
        if (source.Pop(item) != base::Flow::Ok) break;
        error.clear();
        base::FaultPoint(base::FaultSite::StreamEncoding);
        // The end item is encoded too, so the subclass can flush what it still holds before
        // EndOfStream tells the muxer.
        hr = Encode(item, error);
        if (SUCCEEDED(hr) && item.end) {
            hr = EndOfStream(error);
            if (SUCCEEDED(hr)) {
                if (m_onEnd) m_onEnd(S_OK, std::string());
                return;
            }
        }
    }
    // Stopped before the end (or after a conversion failure, reported here).
    std::string failure;
    {
        base::MutexLock lock(m_lock);
        hr = m_hr;
        failure = m_error;
    }
    // After a plain Stop m_hr is still S_OK, so onEnd is not called.
    if (FAILED(hr) && m_onEnd) m_onEnd(hr, failure);
}

}  // namespace rk::asfwriter
