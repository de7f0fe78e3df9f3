// Decoders of finished runs, flushed, kept for the next runs of a stream of
// the same type: making one costs more than decoding a few pictures.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "runtime/base/mutex.h"
#include "runtime/base/thread_annotations.h"
#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"

namespace rk::des {

class SpareDecoders {
public:
    // Keeps at most `most`; the oldest goes first.
    explicit SpareDecoders(size_t most) : m_most(most) {}

    // Flushes `loop` and keeps it, unless Close was called.
    void Put(const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop> loop) EXCLUDES(m_lock);
    // The latest kept for a stream of `compressed` type, or none.
    std::unique_ptr<codec::DecodeLoop> Take(const codec::MediaType& compressed) EXCLUDES(m_lock);
    // Keeps nothing more.
    void Close() EXCLUDES(m_lock);

private:
    struct Spare {
        codec::MediaType compressed;
        std::unique_ptr<codec::DecodeLoop> loop;
    };
    const size_t m_most;
    base::Mutex m_lock;
    std::deque<Spare> m_spare GUARDED_BY(m_lock);  // the latest last
    bool m_closed GUARDED_BY(m_lock) = false;
};

}  // namespace rk::des
