// Hands the encoded packets of every stream to one asf::Writer, which
// interleaves them by time and writes a temporary file renamed when
// complete. Encoder threads push packets; a stream that runs ahead waits
// (bounded memory) while the writer holds kMaxQueued of its packets for
// the other streams to catch up. A packet goes to the writer with its
// owner, not copied; the writing happens under a lock of its own, so a
// producer waiting for room, a cancel or a failure never waits for a disk
// write of another stream's packet to finish before it is seen.
#pragma once

#include <string>
#include <vector>

#include "runtime/asf/file_writer.h"
#include "runtime/base/flow.h"
#include "runtime/base/mutex.h"
#include "runtime/codec/sample.h"

namespace rk::asfwriter {

class Muxer {
public:
    // Packets of a stream the writer may hold while waiting for the others.
    static constexpr size_t kMaxQueued = 256;

    Muxer(const asf::WriterConfig& config, std::vector<WORD> streamNumbers);
    ~Muxer();  // without a finished file: the target stays as it was
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    HRESULT Open(const std::string& target);
    // Push and End answer Ok; End for a stream that has already ended;
    // Stopped once cancelled; Failed once the muxer failed, for whichever
    // stream (Status and LastError say how, and stay).
    //
    // Stream index (position in streamNumbers). Waits while the writer holds
    // kMaxQueued packets of the stream.
    base::Flow Push(size_t stream, codec::Packet&& packet);
    // No more packets of the stream. When it was the last: Ok once the file
    // is complete (Done() true), Failed if finishing failed.
    base::Flow End(size_t stream);
    // Wakes waiting threads; the output is dropped.
    void Cancel();

    bool Done() const;
    // The first failure (S_OK while there is none) and what it was.
    HRESULT Status() const;
    std::string LastError() const;

private:
    // With m_writeLock held: the writer's outcome, its queue depths and,
    // when every stream has ended, the finished file go to the shared state.
    base::Flow Settle(HRESULT hr) REQUIRES(m_writeLock) EXCLUDES(m_lock);
    // Stopped, or Failed once a failure is kept.
    base::Flow Refused() const REQUIRES(m_lock);
    // A call the muxer cannot take (an unknown stream) fails it.
    base::Flow Misused(size_t stream) EXCLUDES(m_lock);

    const std::vector<WORD> m_numbers;
    asf::WriterConfig m_config;

    base::Mutex m_writeLock;  // taken before m_lock where both are held
    asf::Writer m_writer GUARDED_BY(m_writeLock);
    std::vector<bool> m_ended GUARDED_BY(m_writeLock);

    mutable base::Mutex m_lock;
    base::CondVar m_room;  // a stream's depth fell, or stopping
    std::vector<size_t> m_depth GUARDED_BY(m_lock);  // the writer's queued packets per stream
    HRESULT m_hr GUARDED_BY(m_lock) = S_OK;
    bool m_cancelled GUARDED_BY(m_lock) = false;
    bool m_done GUARDED_BY(m_lock) = false;
    std::string m_error GUARDED_BY(m_lock);
};

}  // namespace rk::asfwriter
