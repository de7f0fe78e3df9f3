// Handlers for the index objects that follow the Data Object.
#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"

namespace rk::asf::detail {

// Fills a local index and adds it to the header only once every entry has been read, so a failure
// leaves simpleIndexes as it was.
bool ParseSimpleIndex(Cursor& c, ParseContext& ctx) {
    SimpleIndex idx;
    std::uint32_t count = 0;
    if (!c.Guid(idx.fileId) || !c.U64(idx.interval100ns) || !c.U32(idx.maxPacketCount) || !c.U32(count))
        return ctx.Short("the fixed fields");
    // Checked before the resize, so a false count cannot cause a huge allocation. The product is
    // 64-bit because 715827883 * 6 would wrap to 2 in 32 bits.
    if (std::uint64_t{count} * 6 > c.Remaining())
        return ctx.Fail(std::to_string(count) + " entries do not fit in the " + std::to_string(c.Remaining()) + " bytes left");
    // Several entries need an interval to tell their times apart; a single entry or none does not.
    if (idx.interval100ns == 0 && count > 1) return ctx.Fail("entry time interval is 0");
    idx.entries.resize(count);
    for (SimpleIndexEntry& e : idx.entries)
        if (!c.U32(e.packetNumber) || !c.U16(e.packetCount)) return ctx.Short("an index entry");
    ctx.header.simpleIndexes.push_back(std::move(idx));
    return true;
}

bool ParseIndex(Cursor& c, ParseContext& ctx) {
    Index idx;
    std::uint16_t specifiers = 0;
    std::uint32_t blocks = 0;
    if (!c.U32(idx.intervalMs) || !c.U16(specifiers) || !c.U32(blocks)) return ctx.Short("the fixed fields");
    // With no specifiers the size check on entries below would compare 0 and pass for any count.
    if (specifiers == 0) return ctx.Fail("no index specifiers");
    if (std::uint64_t{specifiers} * 4 > c.Remaining()) return ctx.Short("the index specifiers");
    idx.specifiers.resize(specifiers);
    for (IndexSpecifier& s : idx.specifiers)
        if (!c.U16(s.streamNumber) || !c.U16(s.indexType)) return ctx.Short("an index specifier");
    // The block count needs no check of its own: each pass must read at least 4 + 8 bytes, so a
    // false count fails when the data ends.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint32_t entries = 0;
        if (!c.U32(entries)) return ctx.Short("an index block");
        std::vector<std::uint64_t> positions(specifiers);
        for (std::uint64_t& p : positions)
            if (!c.U64(p)) return ctx.Short("the block positions");
        if (std::uint64_t{entries} * 4 * specifiers > c.Remaining())
            return ctx.Fail(std::to_string(entries) + " index entries do not fit in the bytes left");
        for (std::uint32_t e = 0; e < entries; ++e) {
            std::vector<std::uint64_t> row(specifiers);
            for (std::uint16_t s = 0; s < specifiers; ++s) {
                std::uint32_t off = 0;
                if (!c.U32(off)) return ctx.Short("an index entry");
                // Entries are 32-bit offsets from their block's 64-bit position: 5000000000 + 1200
                // is stored as 5000001200. Rows of successive blocks form one list.
                row[s] = positions[s] + off;
            }
            idx.offsets.push_back(std::move(row));
        }
    }
    ctx.header.indexes.push_back(std::move(idx));
    return true;
}

}  // namespace rk::asf::detail
