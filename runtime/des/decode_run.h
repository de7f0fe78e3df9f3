// One decoding run: a stretch of a clip's samples that one decoder turns
// into frames, between two bounded queues. The feeder fills `packets`, a
// worker decodes them, the player takes `frames`; a run starts at a sample
// that decodes on its own, so runs of one clip decode at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "runtime/base/bounded_queue.h"
#include "runtime/base/buffer_pool.h"
#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::des {

struct DecodeRun {
    // Each side wakes the other for a few items at a time, not for each:
    // the feeder and the decoder wait for nothing but these queues (and the
    // feeder for room for a run, once this one's samples are all in).
    static constexpr size_t kWakeBatch = 4;
    DecodeRun(size_t clipIndex, const codec::MediaType& type, size_t packetBytes, size_t frameBytes)
        : clip(clipIndex),
          compressed(type),
          packets(packetBytes, packetBytes / 2, kWakeBatch),
          frames(frameBytes, frameBytes / 2, kWakeBatch) {}
    ~DecodeRun() { Cancel(); }
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    void Cancel() {
        packets.Cancel();
        frames.Cancel();
    }
    // The player gets the failure after the frames before it; the feeder's
    // further samples are refused.
    void Fail(HRESULT hr, const std::string& why) {
        frames.Close(hr, why);
        packets.Cancel();
    }

    const size_t clip;
    const codec::MediaType compressed;
    base::BoundedQueue<codec::Packet, base::DataBytes> packets;
    base::BoundedQueue<codec::Frame, base::DataBytes> frames;
    // Set before the run is handed to a worker, the worker's alone after
    // that; empty when the worker is to make one.
    std::unique_ptr<codec::DecodeLoop> loop;
};

// Decodes `run`'s samples with `loop` until they end, the run is dropped or
// the decoder fails, and closes the frames accordingly; with `buffers`,
// frames are decoded into buffers taken from it. `drained` is told of the
// decoder before the player can see the run end. True when the decoder went
// through every sample and may serve another run.
bool DecodeSamples(DecodeRun& run, codec::DecodeLoop& loop, base::BufferPool* buffers,
                   const std::function<void(codec::DecodeLoop&)>& drained);

}  // namespace rk::des
