/*
 * Keeps idle decode loops in a deque under m_lock, newest at the back. Put adds there and sheds
 * the front past the bound, Take searches from the back, and after Close a Put drops its loop.
 */
#include "runtime/des/spare_decoders.h"

#include <iterator>

namespace rk::des {

void SpareDecoders::Put(const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop> loop) {
    loop->Flush();
    Spare gone;  // let go outside the lock
    base::MutexLock lock(m_lock);
    if (m_closed) return;
    m_spare.push_back({compressed, std::move(loop)});
    if (m_spare.size() > m_most) {
        gone = std::move(m_spare.front());
        m_spare.pop_front();
    }
}

std::unique_ptr<codec::DecodeLoop> SpareDecoders::Take(const codec::MediaType& compressed) {
    base::MutexLock lock(m_lock);
    for (auto it = m_spare.rbegin(); it != m_spare.rend(); ++it) {
        if (!(it->compressed == compressed)) continue;
        std::unique_ptr<codec::DecodeLoop> loop = std::move(it->loop);
        // A reverse iterator's base() is one past its element, so the next one's base() is the
        // element itself.
        m_spare.erase(std::next(it).base());
        return loop;
    }
    return nullptr;
}

void SpareDecoders::Close() {
    std::deque<Spare> gone;
    base::MutexLock lock(m_lock);
    m_closed = true;
    gone.swap(m_spare);
}

}  // namespace rk::des
