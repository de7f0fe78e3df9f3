/*
 * Moves filled buffers from a caller to a background thread that writes them in order at
 * consecutive offsets. Append puts a block in a bounded queue and hands back a used buffer, while
 * ThreadMain writes the front block with the mutex released and then recycles its bytes. One mutex
 * and one condition variable serve both sides. Start has to come first, since without the thread
 * nothing empties the queue and Append or Drain would wait forever.
 */
#include "runtime/base/io/block_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/base/fault_injection.h"
#include "runtime/base/hresult_from_errno.h"

namespace rk::io {

BlockWriter::BlockWriter(int fd, std::uint64_t offset) : m_fd(fd), m_end(offset), m_written(offset) {}

BlockWriter::~BlockWriter() {
    {
        rk::base::MutexLock lock(m_mutex);
        m_bQuit = true;
    }
    m_cv.NotifyAll();
    m_thread.Join();
}

HRESULT BlockWriter::Start(std::string& error) {
    std::string why;
    const HRESULT hr = rk::base::Launch(
        m_thread, [this] { ThreadMain(); },
        [this](HRESULT hrThread, const std::string& message) { Fail(hrThread, "the output could not be written: " + message); },
        &why);
    if (FAILED(hr)) Fail(hr, why);
    // Taken only now because Fail locks the mutex itself; a failure the new thread has already
    // recorded is returned here too.
    rk::base::MutexLock lock(m_mutex);
    return Failure(error);
}

void BlockWriter::Fail(HRESULT hr, std::string why) {
    {
        rk::base::MutexLock lock(m_mutex);
        if (SUCCEEDED(m_hrFailure)) {
            m_hrFailure = hr;
            m_failure = std::move(why);
        }
        m_bBusy = false;
        m_queue.clear();
    }
    m_cv.NotifyAll();
}

HRESULT BlockWriter::Failure(std::string& error) const {
    if (FAILED(m_hrFailure)) error = m_failure;
    return m_hrFailure;
}

HRESULT BlockWriter::Append(std::vector<std::uint8_t>& block, std::size_t cb, std::string& error) {
    // The block being written still counts in the queue, so the limit is 3 entries while busy and
    // 2 otherwise.
    rk::base::MutexLock lock(m_mutex);
    while (SUCCEEDED(m_hrFailure) && m_queue.size() >= kMaxQueued + (m_bBusy ? 1 : 0)) lock.Wait(m_cv);
    if (FAILED(m_hrFailure)) return Failure(error);
    m_queue.push_back(Block{std::move(block), cb});
    m_end += cb;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        block = {};
    }
    lock.Unlock();
    m_cv.NotifyAll();
    return S_OK;
}

HRESULT BlockWriter::Drain(std::string& error) {
    // A block leaves the queue only after its write has returned, so an empty queue without a
    // failure means all bytes were written.
    rk::base::MutexLock lock(m_mutex);
    while (SUCCEEDED(m_hrFailure) && !m_queue.empty()) lock.Wait(m_cv);
    return Failure(error);
}

HRESULT BlockWriter::WriteBlock(const Block& block, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < block.cb) {
        // A short write resumes where it stopped: 60 of 100 bytes written leaves 40 to go at
        // offset + 60.
        const ssize_t n = ::pwrite(m_fd, block.bytes.data() + done, block.cb - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : ENOSPC;  // a write of nothing: no room left
        if (n <= 0) {
            rk::base::MutexLock lock(m_mutex);
            m_failure = std::string("write failed: ") + std::strerror(err);
            m_hrFailure = rk::base::HresultFromErrno(err, true);
            return m_hrFailure;
        }
        done += static_cast<std::size_t>(n);
    }
    return S_OK;
}

void BlockWriter::ThreadMain() {
    rk::base::MutexLock lock(m_mutex);
    for (;;) {
        while (!m_bQuit && m_queue.empty()) lock.Wait(m_cv);
        if (m_bQuit) return;
        rk::base::FaultPoint(rk::base::FaultSite::BlockWriter);
        m_bBusy = true;
        // The front block stays in the queue while it is written; appending
        // to a deque leaves its elements where they are.
        const Block* pBlock = &m_queue.front();
        // Released so that Append can queue the next block during the write.
        lock.Unlock();
        const HRESULT hr = WriteBlock(*pBlock, m_written);
        lock.Lock();
        m_bBusy = false;
        m_written += m_queue.front().cb;
        m_spare.push_back(std::move(m_queue.front().bytes));
        m_queue.pop_front();
        if (FAILED(hr)) m_queue.clear();  // nothing after a failed block belongs in the file
        m_cv.NotifyAll();
    }
}

}  // namespace rk::io
