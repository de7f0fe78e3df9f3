// Equal-size byte buffers that are used again instead of freed, for
// pictures: a 640x480 picture is 460 kB, and the allocator hands memory of
// that size back to the system when it is freed, so a fresh one per
// picture costs a page fault per 4 kB every time it is touched.
//
// A buffer is taken, filled, and goes back when its last user is done with
// it (directly, or through the shared owner that Share makes). At most
// `keep` buffers wait idle; one more given back is freed, so the pool
// never holds more than that on top of the buffers in use. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/types.h"
#include "runtime/base/mutex.h"

namespace rk::base {

class BufferPool {
public:
    BufferPool(std::size_t size, std::size_t keep);
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    std::size_t Size() const { return m_size; }
    std::size_t Keep() const { return m_keep; }

    // A buffer of Size() bytes: an idle one, whose bytes are what its last
    // user left, or a new one of zeros.
    std::vector<BYTE> Take() EXCLUDES(m_lock);
    // Back for the next Take; freed when `keep` buffers already wait, or
    // when it cannot hold Size() bytes.
    void Give(std::vector<BYTE>&& buffer) EXCLUDES(m_lock);

    std::size_t Idle() const EXCLUDES(m_lock);
    // Buffers that Take made anew (none was idle).
    std::size_t Made() const EXCLUDES(m_lock);

private:
    const std::size_t m_size;
    const std::size_t m_keep;
    mutable Mutex m_lock;
    // Last given, first taken: its memory is warm.
    std::vector<std::vector<BYTE>> m_idle GUARDED_BY(m_lock);
    std::size_t m_made GUARDED_BY(m_lock) = 0;
};

// A pool for pictures of `size` bytes. A video encoder lets go of its
// pictures in bursts (a whole chunk's as it ends); up to 32 MB of them, at
// most 64, wait idle, which covers a burst at the usual sizes.
std::shared_ptr<BufferPool> MakePicturePool(std::size_t size);

// Read-only bytes with shared owners.
using SharedBytes = std::shared_ptr<const std::vector<BYTE>>;

// `bytes` under shared owners; when the last one lets go they are given
// back to `home`, or freed when it is null.
SharedBytes Share(std::vector<BYTE>&& bytes, std::shared_ptr<BufferPool> home = nullptr);

}  // namespace rk::base
