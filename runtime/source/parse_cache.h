// What opening a file found out (its header, streams, length), kept for
// later opens of the same file in the process: the media detector, the
// trial graphs and each group of a join open every input, and all but the
// first take what the first parsed. A file is known by its stamp (device,
// inode, size, modification and change times), so a file that changed or
// was replaced is parsed again; a parse that failed is not kept. Beyond a
// bound on the bytes kept, the files used least recently are forgotten.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>

#include "runtime/base/io/file_io.h"
#include "runtime/base/mutex.h"

namespace rk::source {

template <class T>
class ParseCache {
public:
    explicit ParseCache(std::size_t maxBytes) : m_maxBytes(maxBytes) {}
    ParseCache(const ParseCache&) = delete;
    ParseCache& operator=(const ParseCache&) = delete;

    // The right to parse a file that no one has parsed: while it is held,
    // others who open the same file wait for it to be kept or given up
    // (they then parse it themselves), so that a file opened by several
    // threads at once is parsed once.
    class Claim {
    public:
        Claim() = default;
        ~Claim() {
            if (m_pCache) m_pCache->GiveUp(m_stamp);
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        bool Held() const { return m_pCache != nullptr; }

    private:
        friend class ParseCache;
        ParseCache* m_pCache = nullptr;
        io::FileStamp m_stamp;
    };

    // What an earlier parse of the file with this stamp gave. Else null,
    // and `claim` holds the right to parse it, unless another thread is
    // parsing another state of the same file (then the caller parses
    // without keeping what it finds).
    std::shared_ptr<const T> Find(const io::FileStamp& stamp, Claim& claim) EXCLUDES(m_mutex) {
        base::MutexLock lock(m_mutex);
        for (;;) {
            auto it = m_slots.find(stamp.id);
            if (it == m_slots.end()) break;
            Slot& slot = it->second;
            if (slot.stamp != stamp) {
                if (slot.bPending) return nullptr;
                Erase(it);  // the file changed: what it held is no use any more
                break;
            }
            if (!slot.bPending) {
                m_recent.splice(m_recent.begin(), m_recent, slot.recent);
                return slot.value;
            }
            lock.Wait(m_changed);
        }
        Slot& slot = m_slots[stamp.id];
        slot.stamp = stamp;
        slot.bPending = true;
        claim.m_pCache = this;
        claim.m_stamp = stamp;
        return nullptr;
    }

    // Keeps what the claimed parse gave, `bytes` its approximate size.
    void Keep(Claim& claim, std::shared_ptr<const T> value, std::size_t bytes) EXCLUDES(m_mutex) {
        if (!claim.Held()) return;
        claim.m_pCache = nullptr;
        base::MutexLock lock(m_mutex);
        auto it = m_slots.find(claim.m_stamp.id);
        if (it == m_slots.end() || !it->second.bPending || it->second.stamp != claim.m_stamp) return;
        if (bytes > m_maxBytes) {
            m_slots.erase(it);
        } else {
            Slot& slot = it->second;
            slot.value = std::move(value);
            slot.bytes = bytes;
            slot.bPending = false;
            slot.recent = m_recent.insert(m_recent.begin(), it->first);
            m_bytes += bytes;
            while (m_bytes > m_maxBytes) Erase(m_slots.find(m_recent.back()));
        }
        m_changed.NotifyAll();
    }

    // The bytes of what is kept, for tests.
    std::size_t Bytes() const EXCLUDES(m_mutex) {
        base::MutexLock lock(m_mutex);
        return m_bytes;
    }

private:
    struct Slot {
        io::FileStamp stamp;
        bool bPending = false;  // claimed, being parsed
        std::shared_ptr<const T> value;
        std::size_t bytes = 0;
        std::list<io::sharing::FileId>::iterator recent;  // while kept
    };
    using Slots = std::map<io::sharing::FileId, Slot>;

    void GiveUp(const io::FileStamp& stamp) EXCLUDES(m_mutex) {
        base::MutexLock lock(m_mutex);
        auto it = m_slots.find(stamp.id);
        if (it != m_slots.end() && it->second.bPending && it->second.stamp == stamp) m_slots.erase(it);
        m_changed.NotifyAll();
    }

    void Erase(typename Slots::iterator it) REQUIRES(m_mutex) {
        m_bytes -= it->second.bytes;
        m_recent.erase(it->second.recent);
        m_slots.erase(it);
    }

    const std::size_t m_maxBytes;
    mutable base::Mutex m_mutex;
    base::CondVar m_changed;  // a claim was kept or given up
    Slots m_slots GUARDED_BY(m_mutex);
    std::list<io::sharing::FileId> m_recent GUARDED_BY(m_mutex);  // kept files, most recently used first
    std::size_t m_bytes GUARDED_BY(m_mutex) = 0;
};

}  // namespace rk::source
