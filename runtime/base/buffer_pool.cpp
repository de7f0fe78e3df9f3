#include "runtime/base/buffer_pool.h"

#include <algorithm>
#include <utility>

namespace rk::base {

// Room for every idle buffer up front: giving one back never allocates.
BufferPool::BufferPool(std::size_t size, std::size_t keep) : m_size(size), m_keep(keep) { m_idle.reserve(keep); }

std::vector<BYTE> BufferPool::Take() {
    {
        MutexLock lock(m_lock);
        if (!m_idle.empty()) {
            std::vector<BYTE> buffer = std::move(m_idle.back());
            m_idle.pop_back();
            return buffer;
        }
        ++m_made;
    }
    return std::vector<BYTE>(m_size);
}

void BufferPool::Give(std::vector<BYTE>&& buffer) {
    if (buffer.capacity() < m_size) return;
    buffer.resize(m_size);
    MutexLock lock(m_lock);
    // When the pool is full the buffer is left to its giver, who frees it
    // outside the lock.
    if (m_idle.size() < m_keep) m_idle.push_back(std::move(buffer));
}

std::size_t BufferPool::Idle() const {
    MutexLock lock(m_lock);
    return m_idle.size();
}

std::size_t BufferPool::Made() const {
    MutexLock lock(m_lock);
    return m_made;
}

std::shared_ptr<BufferPool> MakePicturePool(std::size_t size) {
    constexpr std::size_t kIdleBytes = std::size_t{32} << 20;
    constexpr std::size_t kMaxIdle = 64;
    const std::size_t keep = size ? std::clamp<std::size_t>(kIdleBytes / size, 2, kMaxIdle) : 0;
    return std::make_shared<BufferPool>(size, keep);
}

namespace {

// Gives the bytes back to their pool when the last owner lets go.
struct GiveBack {
    std::shared_ptr<BufferPool> home;
    void operator()(std::vector<BYTE>* bytes) const {
        std::unique_ptr<std::vector<BYTE>> owned(bytes);
        if (home) home->Give(std::move(*owned));
    }
};

}  // namespace

SharedBytes Share(std::vector<BYTE>&& bytes, std::shared_ptr<BufferPool> home) {
    auto owned = std::make_unique<std::vector<BYTE>>(std::move(bytes));
    if (!home) return SharedBytes(std::move(owned));
    return std::shared_ptr<std::vector<BYTE>>(owned.release(), GiveBack{std::move(home)});
}

}  // namespace rk::base
