// Encodes a constant-rate picture sequence on several cores: the sequence
// is cut into chunks of equal length, each encoded by its own encoder with
// the same settings (so every chunk begins with a key frame and shares the
// stream's private data, which is checked), and the packets go on in
// timeline order. Each encoder's rate control keeps its chunk on the rate
// by itself (the codec module holds it tight for that); chunks cannot be
// given corrected rates instead, as these codecs' private data records the
// encoder's bit rate and must be the same in every chunk. A plan may also
// have a chunk encode the last pictures of the chunk before it and drop
// their packets, to settle its rate control first; PlanFor's plans do
// without. Chunks in flight are bounded, so memory does not grow with the
// length. The chunks are encoded by a fixed set of worker threads, one per
// chunk in flight, started as the first chunks open and kept for the whole
// sequence: a thread's stack and memory serve chunk after chunk, where a
// thread per chunk would fault in fresh pages each time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/base/bounded_queue.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/encoder.h"

namespace rk::asfwriter {

class ChunkedVideoEncoder {
public:
    struct Plan {
        long long chunkSlots = 1;   // frame slots per chunk
        long long settleSlots = 0;  // slots of the chunk before encoded to settle the rate control
        size_t inFlight = 2;        // chunks being filled or encoded, at least 2
    };
    // Chunks of 2 s (shorter when key frames must come more often), as many
    // in flight as `cores` allows within a bound on the pictures held.
    static Plan PlanFor(const codec::VideoEncoderSettings& settings, unsigned cores);

    using Sink = std::function<HRESULT(codec::Packet&&)>;
    // `compressed` is the stream's type, which every chunk's encoder must give.
    ChunkedVideoEncoder(const codec::VideoEncoderSettings& settings, const codec::MediaType& compressed, Plan plan,
                        Sink sink);
    ~ChunkedVideoEncoder();  // stops the workers; what is not delivered is dropped
    ChunkedVideoEncoder(const ChunkedVideoEncoder&) = delete;
    ChunkedVideoEncoder& operator=(const ChunkedVideoEncoder&) = delete;

    // The picture of frame slot `slot` (in increasing order; a repeated
    // picture may be the same bytes). Hands finished chunks to the sink.
    HRESULT Put(long long slot, std::shared_ptr<const std::vector<BYTE>> picture);
    // Encodes what is left and hands it to the sink.
    HRESULT Finish();
    // Why a chunk failed (a sink failure is the sink's to explain).
    const std::string& LastError() const { return m_error; }

private:
    struct Picture {
        std::shared_ptr<const std::vector<BYTE>> bytes;
        REFERENCE_TIME start = 0;
        bool settling = false;  // encoded only for the rate control
    };
    struct Chunk {
        // The worker wakes for a few pictures at a time, not for each: the
        // filling thread never waits for it, so the batch cannot stall.
        static constexpr size_t kWakeBatch = 8;
        Chunk(long long i, size_t capacity) : index(i), pictures(capacity, SIZE_MAX, kWakeBatch) {}
        long long index;
        base::BoundedQueue<Picture> pictures;  // holds the whole chunk: filling never waits
        std::vector<codec::Packet> packets;
        // Set by the worker, read by the filling thread once `done`.
        HRESULT hr = S_OK;
        std::string error;
        bool done = false;    // guarded by the encoder's m_lock
        bool closed = false;  // no more pictures (filling thread only)
    };

    HRESULT Find(long long index, Chunk*& out);  // opens the chunk when new
    void Close(Chunk& chunk);
    HRESULT DeliverFront();  // waits for the oldest chunk
    HRESULT DeliverDone();   // the oldest chunks that are already done
    void Serve();  // a worker: takes the waiting chunks in timeline order
    void Work(Chunk& chunk);
    void Done(Chunk& chunk, HRESULT hr, std::string error);
    bool IsDone(Chunk& chunk);

    const codec::VideoEncoderSettings m_settings;
    const codec::MediaType m_compressed;
    const Plan m_plan;
    const Sink m_sink;
    std::deque<std::unique_ptr<Chunk>> m_chunks;  // in timeline order
    base::Mutex m_lock;
    std::condition_variable m_cv;        // a chunk is done
    std::condition_variable m_workable;  // a chunk waits for a worker, or stopping
    std::deque<Chunk*> m_waiting GUARDED_BY(m_lock);  // opened, no worker yet
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::vector<base::Thread> m_workers;
    std::string m_error;
};

}  // namespace rk::asfwriter
