// What the video and audio encoders share: the input pin queues samples (a
// few, so memory stays bounded and the pin's caller waits when the encoder
// is behind; a queued sample is held, not copied) for an encoding thread,
// with, where the input must be converted first, a converting thread in
// between so conversion and encoding run side by side; the stream's first
// failure stops both threads and the pin's caller; packets go to the muxer.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "runtime/asfwriter/stream_encoder.h"
#include "runtime/base/bounded_queue.h"
#include "runtime/base/flow.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/sample.h"

namespace rk::asfwriter {

class EncodingPipeline : public StreamEncoder {
public:
    static constexpr size_t kMaxQueued = 8;

    ~EncodingPipeline() override;  // a subclass stops the threads before its own members go

    HRESULT Start(Muxer* muxer, size_t index, OnEnd onEnd, std::string& error) final;
    void Stop() final;
    HRESULT QueueEnd() override;

protected:
    struct Item {
        CComPtr<IMediaSample> sample;  // the pin's sample, held rather than copied
        std::vector<BYTE> data;        // a converted input; used when not empty
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        long long repeat = 1;  // video: the successive frame slots this picture fills
        bool hasTime = false;
        bool end = false;
        std::span<const BYTE> Bytes() const;
    };

    // Onto the input queue; the stream's failure once it failed or stopped.
    HRESULT Push(Item item);
    // To the muxer, on the encoding thread; `error` says why it failed.
    HRESULT HandOver(codec::Packet&& packet, std::string& error);
    HRESULT EndOfStream(std::string& error);

    // Whether the input goes through Convert on a thread of its own.
    virtual bool Converts() const { return false; }
    virtual HRESULT Convert(Item& in, Item& out, std::string& error);
    // A run begins and ends, on the encoding thread (End also after a failure).
    virtual HRESULT BeginEncoding(std::string&) { return S_OK; }
    virtual void EndEncoding() {}
    // Before the threads start: back to the state of a new stream.
    virtual void Reset() {}
    // One item on the encoding thread; the end item finishes the stream
    // and EndOfStream follows.
    virtual HRESULT Encode(Item& item, std::string& error) = 0;

private:
    using ItemQueue = base::BoundedQueue<Item>;

    void ConvertLoop();
    void EncodeLoop();
    void Fail(HRESULT hr, const std::string& error);
    HRESULT Refused();
    HRESULT Answer(base::Flow flow, std::string& error);

    Muxer* m_muxer = nullptr;
    size_t m_index = 0;
    OnEnd m_onEnd;
    // Each side wakes the other for half a queue at a time: the pin's caller
    // and the converting thread wait for nothing but these queues. New ones
    // for each run.
    std::unique_ptr<ItemQueue> m_input;
    std::unique_ptr<ItemQueue> m_converted;
    base::Mutex m_lock;
    HRESULT m_hr GUARDED_BY(m_lock) = S_OK;
    std::string m_error GUARDED_BY(m_lock);
    base::Thread m_convertThread;
    base::Thread m_encodeThread;
};

}  // namespace rk::asfwriter
