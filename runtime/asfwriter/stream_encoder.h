// Encodes one stream on its own thread: the input pin queues uncompressed
// samples (a few, so memory stays bounded and the pin's caller waits when
// the encoder is behind), the thread converts sound to the encoder's rate
// and channels, encodes, and hands the packets to the muxer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/asfwriter/muxer.h"
#include "runtime/asfwriter/profile_stream.h"
#include "runtime/codec/audio_converter.h"
#include "runtime/codec/encoder.h"

namespace rk::asfwriter {

class StreamEncoder {
public:
    static constexpr size_t kMaxQueued = 8;

    // Creates the encoder for `ps` fed with `input` (the pin's type).
    static HRESULT Create(const ProfileStream& ps, const codec::MediaType& input, std::unique_ptr<StreamEncoder>& out,
                          std::string& error);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    const codec::MediaType& CompressedType() const { return m_encoder->CompressedType(); }

    // `onEnd` runs on the encoder thread with the outcome once the stream
    // has been handed to the muxer completely, or has failed.
    void Start(Muxer* muxer, size_t index, std::function<void(HRESULT, const std::string&)> onEnd);
    // Joins the thread; queued samples are dropped.
    void Stop();

    // From the input pin: waits while the queue is full. A failure once the
    // stream failed or was stopped.
    HRESULT Queue(const BYTE* data, size_t size, REFERENCE_TIME start, bool hasTime);
    HRESULT QueueEnd();

    explicit StreamEncoder(const ProfileStream& ps) : m_stream(ps) {}

private:
    struct Item {
        std::vector<BYTE> data;
        REFERENCE_TIME start = 0;
        bool hasTime = false;
        bool end = false;
    };

    void Run();
    HRESULT Encode(Item& item);
    HRESULT Drain();

    ProfileStream m_stream;
    std::unique_ptr<codec::Encoder> m_encoder;
    std::unique_ptr<codec::AudioConverter> m_converter;
    size_t m_inputFrameBytes = 0;  // audio: bytes per input sample frame
    REFERENCE_TIME m_frameTime = 0;
    long long m_frames = 0;

    Muxer* m_muxer = nullptr;
    size_t m_index = 0;
    std::function<void(HRESULT, const std::string&)> m_onEnd;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    bool m_stopping = false;
    HRESULT m_hr = S_OK;
    std::string m_error;
    std::vector<BYTE> m_converted;
    std::thread m_thread;
};

}  // namespace rk::asfwriter
