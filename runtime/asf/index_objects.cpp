// Handlers for the index objects that follow the Data Object.
#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"

namespace rk::asf::detail {

bool ParseSimpleIndex(Cursor& c, ParseContext& ctx) {
    SimpleIndex idx;
    std::uint32_t count = 0;
    if (!c.Guid(idx.fileId) || !c.U64(idx.interval100ns) || !c.U32(idx.maxPacketCount) || !c.U32(count))
        return ctx.Short("the fixed fields");
    if (std::uint64_t{count} * 6 > c.Remaining())
        return ctx.Fail(std::to_string(count) + " entries do not fit in the " + std::to_string(c.Remaining()) + " bytes left");
    if (idx.interval100ns == 0 && count > 1) return ctx.Fail("entry time interval is 0");
    for (std::uint32_t i = 0; i < count; ++i) {
        SimpleIndexEntry e;
        if (!c.U32(e.packetNumber) || !c.U16(e.packetCount)) return ctx.Short("an index entry");
        idx.entries.push_back(e);
    }
    ctx.header.simpleIndexes.push_back(std::move(idx));
    return true;
}

bool ParseIndex(Cursor& c, ParseContext& ctx) {
    Index idx;
    std::uint16_t specifiers = 0;
    std::uint32_t blocks = 0;
    if (!c.U32(idx.intervalMs) || !c.U16(specifiers) || !c.U32(blocks)) return ctx.Short("the fixed fields");
    if (specifiers == 0) return ctx.Fail("no index specifiers");
    if (std::uint64_t{specifiers} * 4 > c.Remaining()) return ctx.Short("the index specifiers");
    idx.specifiers.resize(specifiers);
    for (IndexSpecifier& s : idx.specifiers)
        if (!c.U16(s.streamNumber) || !c.U16(s.indexType)) return ctx.Short("an index specifier");
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint32_t entries = 0;
        if (!c.U32(entries)) return ctx.Short("an index block");
        if (!c.Skip(std::size_t{specifiers} * 8)) return ctx.Short("the block positions");
        const std::uint64_t cbEntries = std::uint64_t{entries} * 4 * specifiers;
        if (cbEntries > c.Remaining() || !c.Skip(static_cast<std::size_t>(cbEntries)))
            return ctx.Fail(std::to_string(entries) + " index entries do not fit in the bytes left");
        idx.entryCount += entries;
    }
    ctx.header.indexes.push_back(std::move(idx));
    return true;
}

}  // namespace rk::asf::detail
