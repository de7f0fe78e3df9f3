// Handlers for the index objects that follow the Data Object, read a piece
// at a time: the entries are many, their fixed fields few.
#include <algorithm>

#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"

namespace rk::asf::detail {
namespace {

// Upper bound on one read of simple index entries. Divided by the 6-byte entry it gives 174762
// entries (1048572 bytes), so no entry straddles two pieces.
constexpr std::uint64_t kWindow = 1 << 20;

// The handlers' body as pieces of memory.
GetPiece InMemory(const Cursor& body) {
    // The cursor is captured by value, so serving pieces does not advance the caller's, and each
    // piece points into the same memory without a copy.
    return [body](std::uint64_t offset, std::uint64_t cb, Cursor& piece) {
        // The order matters: each unsigned subtraction is reached only once the test before it has
        // ruled out wrapping, and offset + cb, which could overflow, is never formed.
        if (offset < body.Offset() || cb > body.Remaining() || offset - body.Offset() > body.Remaining() - cb) return false;
        piece = Cursor(body.Here() + (offset - body.Offset()), static_cast<std::size_t>(cb), offset);
        return true;
    };
}

}  // namespace

bool ParseSimpleIndex(Cursor& c, ParseContext& ctx) { return ParseSimpleIndexPieces(c.Offset(), c.Offset() + c.Remaining(), InMemory(c), ctx); }

bool ParseIndex(Cursor& c, ParseContext& ctx) { return ParseIndexPieces(c.Offset(), c.Offset() + c.Remaining(), InMemory(c), ctx); }

// begin and end are absolute offsets with end not below begin. The index is built locally and
// added to the header only at the end, so a failure leaves no partial index there.
bool ParseSimpleIndexPieces(std::uint64_t begin, std::uint64_t end, const GetPiece& get, ParseContext& ctx) {
    constexpr std::uint64_t kFixed = 32;  // file ID, interval, maximum packet count, entry count
    constexpr std::uint64_t kEntry = 6;
    SimpleIndex idx;
    std::uint32_t count = 0;
    Cursor c;
    if (end - begin < kFixed) return ctx.Short("the fixed fields");
    if (!get(begin, kFixed, c)) return false;
    if (!c.Guid(idx.fileId) || !c.U64(idx.interval100ns) || !c.U32(idx.maxPacketCount) || !c.U32(count))
        return ctx.Short("the fixed fields");
    const std::uint64_t left = end - begin - kFixed;
    // Widening count first keeps the product from wrapping at 32 bits. Passing this also bounds
    // how far the entries can grow by the bytes present; surplus bytes are accepted.
    if (std::uint64_t{count} * kEntry > left)
        return ctx.Fail(std::to_string(count) + " entries do not fit in the " + std::to_string(left) + " bytes left");
    // With an interval of 0, several entries would all stand for the same time; a lone entry or
    // none has nothing to tell apart.
    if (idx.interval100ns == 0 && count > 1) return ctx.Fail("entry time interval is 0");
    // For 200000 entries this takes 174762, then 25238; a count of 0 reads nothing and still
    // yields an index.
    for (std::uint64_t at = begin + kFixed, n = count; n > 0;) {
        const std::uint64_t take = std::min(n, kWindow / kEntry);
        if (!get(at, take * kEntry, c)) return false;
        for (std::uint64_t i = 0; i < take; ++i) {
            SimpleIndexEntry e;
            if (!c.U32(e.packetNumber) || !c.U16(e.packetCount)) return ctx.Short("an index entry");
            idx.entries.push_back(e);
        }
        at += take * kEntry;
        n -= take;
    }
    ctx.header.simpleIndexes.push_back(std::move(idx));
    return true;
}

bool ParseIndexPieces(std::uint64_t begin, std::uint64_t end, const GetPiece& get, ParseContext& ctx) {
    constexpr std::uint64_t kFixed = 10;  // interval, specifier count, block count
    Index idx;
    std::uint16_t specifiers = 0;
    std::uint32_t blocks = 0;
    Cursor c;
    if (end - begin < kFixed) return ctx.Short("the fixed fields");
    if (!get(begin, kFixed, c)) return false;
    if (!c.U32(idx.intervalMs) || !c.U16(specifiers) || !c.U32(blocks)) return ctx.Short("the fixed fields");
    // Without specifiers an entry would occupy no bytes, and the size check on each block would
    // let any entry count through.
    if (specifiers == 0) return ctx.Fail("no index specifiers");
    std::uint64_t at = begin + kFixed;
    if (std::uint64_t{specifiers} * 4 > end - at) return ctx.Short("the index specifiers");
    if (!get(at, std::uint64_t{specifiers} * 4, c)) return false;
    idx.specifiers.resize(specifiers);
    for (IndexSpecifier& s : idx.specifiers)
        if (!c.U16(s.streamNumber) || !c.U16(s.indexType)) return ctx.Short("an index specifier");
    at += std::uint64_t{specifiers} * 4;
    // Each block: its entry count, a position per specifier, then the
    // entries (a DWORD offset per specifier), which nothing reads: they
    // are checked to be there, and counted.
    const std::uint64_t blockHead = 4 + std::uint64_t{specifiers} * 8;
    // Each block uses up at least its head, so an inflated block count runs out of bytes and fails
    // instead of looping on.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint32_t entries = 0;
        if (end - at < blockHead) return ctx.Short("an index block");
        if (!get(at, blockHead, c)) return false;
        if (!c.U32(entries)) return ctx.Short("an index block");
        at += blockHead;
        // At most about 2^50, so it fits 64 bits. Two specifiers and 3 entries give 24 bytes,
        // after a head of 20.
        const std::uint64_t cbEntries = std::uint64_t{entries} * 4 * specifiers;
        if (cbEntries > end - at) return ctx.Fail(std::to_string(entries) + " index entries do not fit in the bytes left");
        at += cbEntries;
        idx.entryCount += entries;
    }
    ctx.header.indexes.push_back(std::move(idx));
    return true;
}

}  // namespace rk::asf::detail
