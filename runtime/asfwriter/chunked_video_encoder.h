// Encodes a constant-rate picture sequence on several cores: the sequence
// is cut into chunks of equal length that split the key-frame spacing, each
// encoded by its own encoder with the same settings (so every chunk begins
// with a key frame and shares the stream's private data, which is checked),
// and the packets go on in timeline order. Each encoder's rate control keeps
// its chunk on the rate by itself; chunks cannot be given corrected rates
// instead, as these codecs' private data records the encoder's bit rate and
// must be the same in every chunk. A fresh rate control misjudges its first
// pictures' cost, so each encoder first codes the last few pictures before
// its chunk and drops them (a lead-in), and starts the chunk with a key
// frame and an even account. The chunks are
// encoded by a fixed set of worker threads, one per chunk in flight, started
// as the first chunks open and kept for the whole sequence: a thread's
// stack and memory serve chunk after chunk, where a thread per chunk would
// fault in fresh pages each time. Memory does not grow with the length: the
// chunks in flight are bounded, and so are the bytes of the pictures they
// hold, counted as the pictures come and go (a chunk's worker takes its
// pictures as they come, so many chunks in flight rarely hold whole chunks).
#pragma once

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
        long long chunkSlots = 1;  // frame slots per chunk
        size_t inFlight = 2;       // chunks being filled or encoded, each on its worker; at least 2
        // Bytes of pictures all chunks hold at once (the chunk being filled
        // may pass it alone).
        size_t pictureBytes = SIZE_MAX;
    };
    // Chunks of up to 2.5 s that split the key-frame spacing evenly (shorter
    // when pictures are large; a cut may end one early: see Put), one in
    // flight for each of `workers` as far as
    // the pictures' budget keeps them busy. The chunks' length does not
    // depend on `workers`, so neither do the bytes.
    static Plan PlanFor(const codec::VideoEncoderSettings& settings, unsigned workers);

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
        bool leadIn = false;  // the previous chunk's, encoded only to prime the rate control
    };
    struct Recent {
        long long slot;
        std::shared_ptr<const std::vector<BYTE>> bytes;
    };
    struct Chunk {
        // The worker wakes for a few pictures at a time, not for each: the
        // filling thread waits for the workers only while older chunks,
        // closed, hold pictures, so a short batch cannot stall.
        static constexpr size_t kWakeBatch = 8;
        Chunk(long long i, size_t capacity) : index(i), pictures(capacity, SIZE_MAX, kWakeBatch) {}
        long long index;
        base::BoundedQueue<Picture> pictures;  // holds the whole chunk: filling never waits
        std::vector<codec::Packet> packets;
        // Set by the worker, read by the filling thread once `done`.
        HRESULT hr = S_OK;
        std::string error;
        bool done = false;    // guarded by the encoder's m_lock
        size_t held = 0;      // bytes of its pictures not yet encoded, the same
        bool closed = false;  // no more pictures (filling thread only)
    };

    // Pictures before a chunk that its encoder codes first and drops, so that
    // its rate control knows the pictures' cost when the chunk begins.
    static constexpr size_t kLeadIn = 3;

    // The chunks' encoders' settings: the rate control's tolerance follows
    // the chunks' length.
    static codec::VideoEncoderSettings ChunkSettings(codec::VideoEncoderSettings s, const Plan& plan);
    HRESULT Open(long long first, Chunk*& out);  // a chunk from slot `first`, with its lead-in
    bool IsCut(const std::shared_ptr<const std::vector<BYTE>>& before,
               const std::shared_ptr<const std::vector<BYTE>>& after) const;
    HRESULT Add(Chunk& chunk, Picture picture);
    HRESULT WaitForRoom(Chunk& filling, size_t bytes);
    void Release(Chunk& chunk, size_t bytes);  // a picture encoded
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
    std::deque<Recent> m_recent;  // the last pictures put, the next chunk's lead-in
    Chunk* m_filled = nullptr;    // the chunk being filled, open (filling thread only)
    long long m_first = 0;        // its first slot
    long long m_opened = 0;       // chunks opened
    base::Mutex m_lock;
    base::CondVar m_cv;        // a chunk is done
    base::CondVar m_workable;  // a chunk waits for a worker, or stopping
    base::CondVar m_room;      // pictures were encoded, or a chunk failed
    std::deque<Chunk*> m_waiting GUARDED_BY(m_lock);  // opened, no worker yet
    size_t m_held GUARDED_BY(m_lock) = 0;  // bytes of pictures put and not yet encoded
    size_t m_wakeAt GUARDED_BY(m_lock) = 0;  // the filling thread waits for m_held to fall to this
    Chunk* m_filling GUARDED_BY(m_lock) = nullptr;  // the chunk it fills
    bool m_roomWanted GUARDED_BY(m_lock) = false;
    bool m_failed GUARDED_BY(m_lock) = false;  // a chunk failed
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::vector<base::Thread> m_workers;
    std::string m_error;
};

}  // namespace rk::asfwriter
