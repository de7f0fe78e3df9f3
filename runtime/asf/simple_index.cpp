/*
 * Turns key frames, fed in order of presentation time, into an index with one entry per interval.
 * The newest key frame is held back in m_current until a later one, or Write, shows how many
 * entries it covers.
 */
#include "runtime/asf/simple_index.h"

#include <algorithm>
#include <limits>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {

void SimpleIndexBuilder::AddKeyFrame(std::uint64_t presentationTime100ns, std::uint64_t firstPacket, std::uint64_t lastPacket) {
    SimpleIndexEntry e;
    e.packetNumber = static_cast<std::uint32_t>(std::min<std::uint64_t>(firstPacket, std::numeric_limits<std::uint32_t>::max()));
    e.packetCount = static_cast<std::uint16_t>(std::min<std::uint64_t>(lastPacket - firstPacket + 1, 0xFFFF));
    while (m_entries.size() * kInterval < presentationTime100ns) m_entries.push_back(m_bHaveCurrent ? m_current : e);
    // A first frame at 2.5 s fills entries 0 to 2 with itself; one at 4 s then fills entry 3 with
    // the first and leaves entry 4 open.
    m_current = e;
    m_bHaveCurrent = true;
}

void SimpleIndexBuilder::Write(const GUID& fileId, std::uint64_t endTime100ns, std::vector<std::uint8_t>& out) {
    // With no key frame at all, every entry becomes {0, 1}.
    if (!m_bHaveCurrent) m_current = SimpleIndexEntry{0, 1};
    while (m_entries.size() * kInterval <= endTime100ns) m_entries.push_back(m_current);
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

}  // namespace rk::asf
