/*
 * Turns a stream's key frames into a table with one entry per second and appends it to a byte
 * buffer as an ASF index. A new key frame first fills the earlier entries from the previous one,
 * and completing the table repeats the last one up to the end time. Key frames must therefore
 * arrive in rising time order, before anything is written.
 */
#include "runtime/asf/simple_index.h"

#include <algorithm>
#include <limits>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {

// Key frames at 0 s and 2.5 s: the second call fills entries 0, 1 and 2 from the first, and entry
// 3 waits for whichever is current then. An entry exactly at the new time is left open, so the new
// key frame can take it.
void SimpleIndexBuilder::AddKeyFrame(std::uint64_t presentationTime100ns, std::uint64_t firstPacket, std::uint64_t lastPacket) {
    SimpleIndexEntry e;
    e.packetNumber = static_cast<std::uint32_t>(std::min<std::uint64_t>(firstPacket, std::numeric_limits<std::uint32_t>::max()));
    // Both packet numbers are inclusive: 10 to 12 gives 3.
    e.packetCount = static_cast<std::uint16_t>(std::min<std::uint64_t>(lastPacket - firstPacket + 1, 0xFFFF));
    while (m_entries.size() * kInterval < presentationTime100ns) m_entries.push_back(m_bHaveCurrent ? m_current : e);
    m_current = e;
    m_bHaveCurrent = true;
}

// The end time itself gets an entry, so even an end of 0 leaves one; the offset lookup in
// WriteIndexObject relies on a table that is not empty. Repeating the call with the same end adds
// nothing.
void SimpleIndexBuilder::Complete(std::uint64_t endTime100ns) {
    if (!m_bHaveCurrent) m_current = SimpleIndexEntry{0, 1};
    while (m_entries.size() * kInterval <= endTime100ns) m_entries.push_back(m_current);
}

void SimpleIndexBuilder::Write(const GUID& fileId, std::uint64_t endTime100ns, std::vector<std::uint8_t>& out) {
    Complete(endTime100ns);
    std::uint32_t maxCount = 0;
    for (const SimpleIndexEntry& e : m_entries) maxCount = std::max<std::uint32_t>(maxCount, e.packetCount);
    ByteWriter w(out);
    const std::size_t obj = w.BeginObject(kSimpleIndexObject);
    w.Guid(fileId);
    w.U64(kInterval);
    w.U32(maxCount);
    w.U32(static_cast<std::uint32_t>(m_entries.size()));
    for (const SimpleIndexEntry& e : m_entries) {
        w.U32(e.packetNumber);
        w.U16(e.packetCount);
    }
    w.EndObject(obj);
}

void SimpleIndexBuilder::WriteEmpty(const GUID& fileId, std::vector<std::uint8_t>& out) {
    ByteWriter w(out);
    const std::size_t obj = w.BeginObject(kSimpleIndexObject);
    w.Guid(fileId);
    w.U64(0);
    w.U32(0);
    w.U32(0);
    w.EndObject(obj);
}

void SimpleIndexBuilder::WriteIndexObject(const std::vector<Indexed>& streams, std::uint32_t packetSize,
                                          std::uint64_t endTime100ns, std::vector<std::uint8_t>& out) {
    constexpr std::uint16_t kNearestPastCleanpoint = 3;
    if (streams.empty()) return;
    std::size_t count = 0;
    for (const Indexed& s : streams) {
        s.pBuilder->Complete(endTime100ns);
        count = std::max(count, s.pBuilder->m_entries.size());
    }
    // A stream with fewer entries than the longest repeats its last one. The product is taken in
    // 64 bits because it can pass 4 GiB.
    auto offset = [&](const Indexed& s, std::size_t i) {
        const auto& entries = s.pBuilder->m_entries;
        return std::uint64_t{entries[std::min(i, entries.size() - 1)].packetNumber} * packetSize;
    };
    ByteWriter w(out);
    const std::size_t obj = w.BeginObject(kIndexObject);
    w.U32(static_cast<std::uint32_t>(kInterval / 10000));
    w.U16(static_cast<std::uint16_t>(streams.size()));
    const std::size_t blocksAt = w.Size();
    w.U32(0);
    for (const Indexed& s : streams) {
        w.U16(s.streamNumber);
        w.U16(kNearestPastCleanpoint);
    }
    // Entries are 32-bit offsets from their block's positions: a new block
    // begins where an offset would not fit.
    std::uint32_t blocks = 0;
    // With 8000-byte packets and a block starting at packet 0, packet 536870 still fits
    // (4294960000) and 536871 opens a new block. The streams share block boundaries, so one that
    // overflows ends the block for the others too.
    for (std::size_t first = 0; first < count;) {
        std::size_t last = first + 1;
        auto fits = [&](std::size_t i) {
            for (const Indexed& s : streams)
                if (offset(s, i) - offset(s, first) > 0xFFFFFFFFu) return false;
            return true;
        };
        while (last < count && fits(last)) ++last;
        w.U32(static_cast<std::uint32_t>(last - first));
        for (const Indexed& s : streams) w.U64(offset(s, first));
        for (std::size_t i = first; i < last; ++i)
            for (const Indexed& s : streams) w.U32(static_cast<std::uint32_t>(offset(s, i) - offset(s, first)));
        ++blocks;
        first = last;
    }
    w.PatchU32(blocksAt, blocks);
    w.EndObject(obj);
}

}  // namespace rk::asf
