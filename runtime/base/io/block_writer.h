// Writes blocks of bytes one after another into a file on a thread of its
// own, so that the kernel's copy of one block overlaps the filling of the
// next. Only a few blocks are in flight; their buffers go back to the caller
// to be filled again, so memory stays the same however much is written.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/types.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_launcher.h"

namespace rk::io {

class BlockWriter {
public:
    // Writes from `offset` on into fd, which stays the caller's, once
    // started.
    BlockWriter(int fd, std::uint64_t offset);
    ~BlockWriter();  // waits for the block being written, drops the rest
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Starts the writing thread; a failure when there is none to be had,
    // which every later call returns too.
    HRESULT Start(std::string& error);

    // Queues the first cb bytes of `block` behind what is queued; `block`
    // comes back as a spare buffer (its contents and size unspecified).
    // Waits while the queue is full. Returns the first failed write, here
    // and at every later call.
    HRESULT Append(std::vector<std::uint8_t>& block, std::size_t cb, std::string& error);
    // Waits until everything queued is in the file.
    HRESULT Drain(std::string& error);
    // The offset after the last queued byte.
    std::uint64_t End() const { return m_end; }

private:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t cb = 0;
    };
    static constexpr std::size_t kMaxQueued = 2;

    void ThreadMain();
    // The writing thread cannot go on: every call from now on fails.
    void Fail(HRESULT hr, std::string why);
    HRESULT Failure(std::string& error) const REQUIRES(m_mutex);
    HRESULT WriteBlock(const Block& block, std::uint64_t offset);

    const int m_fd;
    std::uint64_t m_end;      // the caller's thread only
    std::uint64_t m_written;  // the writing thread only

    rk::base::Mutex m_mutex;
    rk::base::CondVar m_cv;
    std::deque<Block> m_queue GUARDED_BY(m_mutex);  // m_queue.front() is being written while m_bBusy
    std::vector<std::vector<std::uint8_t>> m_spare GUARDED_BY(m_mutex);
    bool m_bBusy GUARDED_BY(m_mutex) = false;
    bool m_bQuit GUARDED_BY(m_mutex) = false;
    HRESULT m_hrFailure GUARDED_BY(m_mutex) = S_OK;
    std::string m_failure GUARDED_BY(m_mutex);

    rk::base::Thread m_thread;  // last: joined before the members above go
};

}  // namespace rk::io
