// Encodes one stream on its own threads: the input pin queues uncompressed
// samples (a few, so memory stays bounded and the pin's caller waits when
// the encoder is behind); a queued sample is held, not copied, and a
// picture nobody else holds is handed on to the chunks without a copy.
// Pictures are put on the profile's constant frame rate by their times
// first (repeated or dropped, see FrameTiming), so only pictures that are
// shown get converted; those that are not already planar 4:2:0 at the
// profile's size are converted on a thread of their own (into recycled
// buffers), so conversion and encoding run side by side. The constant-rate
// pictures are encoded in chunks on several cores (ChunkedVideoEncoder).
// Sound is resampled to the encoder's rate and channels. Packets go to the
// muxer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "runtime/asfwriter/chunked_video_encoder.h"
#include "runtime/asfwriter/frame_timing.h"
#include "runtime/asfwriter/muxer.h"
#include "runtime/asfwriter/profile_stream.h"
#include "runtime/base/bounded_queue.h"
#include "runtime/base/buffer_pool.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/audio_converter.h"
#include "runtime/codec/encoder.h"
#include "runtime/codec/video_converter.h"

namespace rk::asfwriter {

class StreamEncoder {
public:
    static constexpr size_t kMaxQueued = 8;

    // Creates the encoder for `ps` fed with `input` (the pin's type).
    static HRESULT Create(const ProfileStream& ps, const codec::MediaType& input, std::unique_ptr<StreamEncoder>& out,
                          std::string& error);
    explicit StreamEncoder(const ProfileStream& ps) : m_stream(ps) {}
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    const codec::MediaType& CompressedType() const { return m_encoder->CompressedType(); }

    // `onEnd` runs on the encoding thread with the outcome once the stream
    // has been handed to the muxer completely, or has failed; not when the
    // stream is stopped before its end. A failure, with `error` saying why,
    // when the threads cannot be started (none then runs).
    HRESULT Start(Muxer* muxer, size_t index, std::function<void(HRESULT, const std::string&)> onEnd,
                  std::string& error);
    // Joins the threads; queued samples are dropped.
    void Stop();

    // From the input pin: waits while the queue is full. A failure once the
    // stream failed or was stopped.
    HRESULT Queue(IMediaSample* pSample);
    HRESULT QueueEnd();

private:
    struct Item {
        CComPtr<IMediaSample> sample;  // the pin's sample, held rather than copied
        std::vector<BYTE> data;        // a converted picture; used when not empty
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        long long repeat = 1;  // video: the successive frame slots this picture fills
        bool hasTime = false;
        bool end = false;
        std::span<const BYTE> Bytes() const;
    };

    HRESULT QueueVideo(Item item);
    HRESULT PushHeld(FrameTiming::Slots slots);

    using ItemQueue = base::BoundedQueue<Item>;

    void ConvertLoop();
    void EncodeLoop();
    void ThreadFailed(HRESULT hr, const std::string& error);  // an exception ended the encoding thread
    HRESULT Encode(Item& item);
    HRESULT Drain();
    void Fail(HRESULT hr, const std::string& error);
    HRESULT Refused();

    ProfileStream m_stream;
    std::unique_ptr<codec::Encoder> m_encoder;  // video: gives the stream's type; chunks have their own
    codec::VideoEncoderSettings m_videoSettings;
    std::unique_ptr<ChunkedVideoEncoder> m_chunked;  // video, while the encoding thread runs
    std::unique_ptr<codec::AudioConverter> m_converter;
    std::unique_ptr<codec::VideoConverter> m_picture;  // null when pictures go in as they come
    std::shared_ptr<rk::base::BufferPool> m_convertedPool;  // the converter's output pictures
    FrameTiming m_timing{333333};
    std::optional<Item> m_held;  // the last picture, waiting for the next one's time
    REFERENCE_TIME m_nextStart = 0;  // for a picture that comes without a time

    Muxer* m_muxer = nullptr;
    size_t m_index = 0;
    std::function<void(HRESULT, const std::string&)> m_onEnd;
    // Each side wakes the other for half a queue at a time: the pin's caller
    // and the converting thread wait for nothing but these queues. New ones
    // for each run.
    std::unique_ptr<ItemQueue> m_input;
    std::unique_ptr<ItemQueue> m_pictures;
    base::Mutex m_lock;
    HRESULT m_hr GUARDED_BY(m_lock) = S_OK;
    std::string m_error GUARDED_BY(m_lock);
    std::string m_encodeError;  // the encoding thread's own
    std::vector<BYTE> m_converted;
    base::Thread m_convertThread;
    base::Thread m_encodeThread;
};

}  // namespace rk::asfwriter
