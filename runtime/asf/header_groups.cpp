// Handlers for the objects that tie streams together: mutual exclusions,
// stream prioritization and bandwidth sharing.
#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"

namespace rk::asf::detail {
namespace {

// Stream numbers are 1..127.
bool CheckStreamNumber(ParseContext& ctx, std::uint16_t n) {
    // Tests the full WORD without masking, so 128 or more is an error instead of being folded into
    // the valid range.
    if (n == 0 || n > kStreamNumberMask) return ctx.Fail("stream number " + std::to_string(n) + " is invalid");
    return true;
}

// A WORD count followed by that many WORD stream numbers.
bool ReadStreamList(Cursor& c, ParseContext& ctx, std::vector<std::uint16_t>& streams) {
    // Appends to streams and stops at the first bad number. A count of 0 succeeds and adds
    // nothing.
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the stream count");
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t n = 0;
        if (!c.U16(n)) return ctx.Short("a stream number");
        if (!CheckStreamNumber(ctx, n)) return false;
        streams.push_back(n);
    }
    return true;
}

// The exclusion is stored after its whole list has been read, so a truncated object leaves no
// partial entry in the header.
bool ParseExclusion(Cursor& c, ParseContext& ctx, bool bAdvanced) {
    MutualExclusion m;
    m.bAdvanced = bAdvanced;
    if (!c.Guid(m.type)) return ctx.Short("the exclusion type");
    if (!ReadStreamList(c, ctx, m.streams)) return false;
    ctx.header.exclusions.push_back(std::move(m));
    return true;
}

}  // namespace

bool ParseBitrateMutualExclusion(Cursor& c, ParseContext& ctx) { return ParseExclusion(c, ctx, false); }

bool ParseAdvancedMutualExclusion(Cursor& c, ParseContext& ctx) { return ParseExclusion(c, ctx, true); }

// Fills m.records, one stream list per record, and leaves m.streams empty, whereas ParseExclusion
// does the reverse. bAdvanced is true for both this and the plain advanced form, so it does not
// tell them apart.
bool ParseGroupMutualExclusion(Cursor& c, ParseContext& ctx) {
    MutualExclusion m;
    m.bAdvanced = true;
    std::uint16_t count = 0;
    if (!c.Guid(m.type) || !c.U16(count)) return ctx.Short("the fixed fields");
    for (std::uint16_t i = 0; i < count; ++i) {
        std::vector<std::uint16_t> record;
        if (!ReadStreamList(c, ctx, record)) return false;
        m.records.push_back(std::move(record));
    }
    ctx.header.exclusions.push_back(std::move(m));
    return true;
}

// Builds the list aside and then replaces header.priorities: a failure leaves the old list in
// place, and a second object supersedes the first instead of adding to it. Record order is kept.
bool ParseStreamPrioritization(Cursor& c, ParseContext& ctx) {
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the record count");
    std::vector<StreamPriority> list;
    for (std::uint16_t i = 0; i < count; ++i) {
        StreamPriority p;
        std::uint16_t flags = 0;
        if (!c.U16(p.number) || !c.U16(flags)) return ctx.Short("a priority record");
        if (!CheckStreamNumber(ctx, p.number)) return false;
        // Bit 0 alone decides; the other flag bits are dropped, so flags 3 and 1 both mean
        // mandatory.
        p.bMandatory = (flags & 1) != 0;
        list.push_back(p);
    }
    ctx.header.priorities = std::move(list);
    return true;
}

// Several of these objects may occur, each adding one entry. The stream numbers are checked for
// range, not for existence, as their Stream Properties may still follow.
bool ParseBandwidthSharing(Cursor& c, ParseContext& ctx) {
    BandwidthSharing b;
    if (!c.Guid(b.type) || !c.U32(b.dataBitrate) || !c.U32(b.bufferSizeMs)) return ctx.Short("the fixed fields");
    if (!ReadStreamList(c, ctx, b.streams)) return false;
    ctx.header.bandwidthSharing.push_back(std::move(b));
    return true;
}

}  // namespace rk::asf::detail
