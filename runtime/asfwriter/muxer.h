// Interleaves the encoded packets of every stream in time order into one
// asf::Writer, which writes a temporary file and renames it when complete.
// Encoder threads push packets; a thread whose stream runs ahead waits
// (bounded memory) until the other streams catch up.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/asf/writer.h"
#include "runtime/codec/sample.h"

namespace rk::asfwriter {

class Muxer {
public:
    // Packets a stream may hold while waiting for the others.
    static constexpr size_t kMaxQueued = 256;

    Muxer(const asf::WriterConfig& config, std::vector<WORD> streamNumbers);
    ~Muxer();  // without a finished file: the target stays as it was
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    HRESULT Open(const std::string& target);
    // Stream index (position in streamNumbers). Waits while the stream holds
    // kMaxQueued packets; a failure once the muxer failed or was cancelled.
    HRESULT Push(size_t stream, codec::Packet&& packet);
    // No more packets of the stream. When it was the last: S_OK once the
    // file is complete (Done() true), a failure if finishing failed.
    HRESULT End(size_t stream);
    // Wakes waiting threads; the output is dropped.
    void Cancel();

    bool Done() const;
    const std::string& LastError() const { return m_error; }

private:
    HRESULT WriteReady();  // with m_lock held

    struct Queue {
        WORD number = 0;
        std::deque<codec::Packet> packets;
        bool ended = false;
    };

    asf::WriterConfig m_config;
    asf::Writer m_writer;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Queue> m_queues;
    HRESULT m_hr = S_OK;
    bool m_cancelled = false;
    bool m_done = false;
    std::string m_error;
};

}  // namespace rk::asfwriter
