// Handlers for the objects directly inside the Header Object.
#include <algorithm>
#include <cstring>

#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"
#include "runtime/asf/text.h"

namespace rk::asf::detail {
namespace {

// Reads the bodies of objects that sit directly in the header, taking fields from a Cursor in
// stored order and putting them into ctx.header. A handler that fails returns false with its
// message recorded by Fail or Short, and fields stored before that point stay in the header. What
// cannot be settled at once is kept in the context: bitrates wait in ctx.bitrates for
// MergeStreams, and ctx.codecsLeft carries the number of codec entries still due from
// ParseCodecListFixed through successive calls of ParseCodecEntries.
constexpr std::uint32_t kMaxPacketSize = 1u << 20;

// A WORD-length-prefixed UTF-16 string; the length counts characters when
// bChars, else bytes.
bool ReadCountedString(Cursor& c, ParseContext& ctx, bool bChars, std::wstring& out, const char* field) {
    std::uint16_t len = 0;
    const std::uint8_t* p = nullptr;
    if (!c.U16(len)) return ctx.Short(field);
    // A count of 5 means 10 bytes with bChars and 5 without. 65535 characters come to 131070
    // bytes, more than a WORD holds, hence the wider type.
    const std::size_t cb = bChars ? std::size_t{len} * 2 : len;
    if (!c.Span(cb, p)) return ctx.Short(field);
    out = WideFromUtf16(p, cb);
    return true;
}

}  // namespace

bool ParseFileProperties(Cursor& c, ParseContext& ctx) {
    FileHeader& h = ctx.header;
    if (!c.Guid(h.fileId) || !c.U64(h.fileSize) || !c.U64(h.creationDate) || !c.U64(h.dataPacketsCount) ||
        !c.U64(h.playDuration) || !c.U64(h.sendDuration) || !c.U64(h.prerollMs) || !c.U32(h.flags) ||
        !c.U32(h.minPacketSize) || !c.U32(h.maxPacketSize) || !c.U32(h.maxBitrate))
        return ctx.Short("the fixed fields");
    h.bBroadcast = (h.flags & kFileFlagBroadcast) != 0;
    h.bSeekable = (h.flags & kFileFlagSeekable) != 0;
    if (h.minPacketSize != h.maxPacketSize)
        return ctx.Fail("minimum packet size " + std::to_string(h.minPacketSize) + " differs from maximum " +
                        std::to_string(h.maxPacketSize) + " (variable-size packets are not supported)");
    // Minimum and maximum are equal by now, so testing one covers both; 16 and 1048576 bytes are
    // themselves accepted.
    if (h.maxPacketSize < 16 || h.maxPacketSize > kMaxPacketSize)
        return ctx.Fail("packet size " + std::to_string(h.maxPacketSize) + " is out of range");
    if (h.prerollMs > 3600u * 1000u) return ctx.Fail("preroll " + std::to_string(h.prerollMs) + " ms is out of range");
    // Set only after the checks above have passed; Finish rejects a header for which it is still
    // false.
    ctx.bHaveFileProperties = true;
    return true;
}

bool ReadStreamProperties(Cursor& c, ParseContext& ctx, StreamProps& s) {
    std::uint32_t cbType = 0, cbEc = 0, reserved = 0;
    std::uint16_t flags = 0;
    if (!c.Guid(s.streamType) || !c.Guid(s.errorCorrectionType) || !c.U64(s.timeOffset) || !c.U32(cbType) ||
        !c.U32(cbEc) || !c.U16(flags) || !c.U32(reserved))
        return ctx.Short("the fixed fields");
    // One WORD carries both the stream number and the encrypted bit, so the number has to be
    // masked out before it is tested for zero.
    s.number = flags & kStreamNumberMask;
    s.bEncrypted = (flags & kStreamFlagEncrypted) != 0;
    if (s.number == 0) return ctx.Fail("stream number 0 is invalid");
    if (!c.Bytes(cbType, s.typeSpecific))
        return ctx.Fail("type-specific data length " + std::to_string(cbType) + " exceeds the " +
                        std::to_string(c.Remaining()) + " bytes left");
    if (!c.Bytes(cbEc, s.errorCorrection))
        return ctx.Fail("error-correction data length " + std::to_string(cbEc) + " exceeds the " +
                        std::to_string(c.Remaining()) + " bytes left");
    return true;
}

// Reads into a local, so a body that fails adds nothing to the stream list. The duplicate test
// sees only other Stream Properties, because the extended ones wait in ctx.extended until
// MergeStreams.
bool ParseStreamProperties(Cursor& c, ParseContext& ctx) {
    StreamProps s;
    if (!ReadStreamProperties(c, ctx, s)) return false;
    for (const StreamProps& other : ctx.header.streams)
        if (other.number == s.number) return ctx.Fail("stream number " + std::to_string(s.number) + " appears twice");
    ctx.header.streams.push_back(std::move(s));
    return true;
}

// WalkPieces walks the extension's children itself once the fixed fields fit, and uses this
// function's address to recognise the object. From there it is called only for an object too small
// for those fields, to report that. Bytes of the body after cbData are ignored.
bool ParseHeaderExtension(Cursor& c, ParseContext& ctx) {
    GUID reserved1{};
    std::uint16_t reserved2 = 0;
    std::uint32_t cbData = 0;
    if (!c.Guid(reserved1) || !c.U16(reserved2) || !c.U32(cbData)) return ctx.Short("the fixed fields");
    Cursor data;
    if (!c.Sub(cbData, data))
        return ctx.Fail("extension data size " + std::to_string(cbData) + " exceeds the " +
                        std::to_string(c.Remaining()) + " bytes left");
    return ParseChildren(data, Scope::Extension, ctx);
}

bool ParseCodecListFixed(Cursor& c, ParseContext& ctx) {
    GUID reserved{};
    std::uint32_t count = 0;
    if (!c.Guid(reserved) || !c.U32(count)) return ctx.Short("the fixed fields");
    // Checked before anything is taken: each entry has at least its four WORDs.
    if (std::uint64_t{count} * kCodecEntryMinSize > ctx.objectLeft)
        return ctx.Fail(std::to_string(count) + " codec entries do not fit in the " + std::to_string(ctx.objectLeft) + " bytes left");
    // Three entries, for example, need at least 24 bytes left to get this far. The product is
    // taken in 64 bits because a DWORD count times 8 can exceed 32 bits.
    ctx.codecsLeft = count;
    return true;
}

namespace {

// How many entries of cb bytes, at most `most`, follow at p in the `left`
// bytes there that repeat the one just before p: a list of one entry
// millions of times is compared in long stretches, not entry by entry.
std::size_t Repeats(const std::uint8_t* p, std::size_t left, std::size_t cb, std::size_t most) {
    // Only whole entries count, and cb must not be 0. The cb bytes before p must be readable too,
    // since the comparison looks back at them.
    most = std::min(most, left / cb);
    auto same = [&](std::size_t n) { return std::memcmp(p, p - cb, n * cb) == 0; };  // p[i] == p[i - cb] throughout
    if (most == 0 || !same(1)) return 0;
    std::size_t good = 1, step = 1;
    // The stretch doubles while it matches and falls back to one entry on a mismatch. With 6
    // repeats and most at 10, it confirms 2 and 4, fails at 8, confirms 5, fails at 7, confirms 6,
    // fails at 8 and 7, and returns 6.
    while (good < most) {
        const std::size_t n = std::min(most, good + step);
        if (same(n)) {
            good = n;
            step *= 2;
        } else if (step > 1) {
            step = 1;
        } else {
            break;
        }
    }
    return good;
}

}  // namespace

bool ParseCodecEntries(Cursor& c, ParseContext& ctx, bool bLast) {
    while (ctx.codecsLeft > 0) {
        const std::size_t cb = CodecList::StoredSize(c.Here(), c.Remaining());
        if (cb == 0) break;
        const std::uint8_t* entry = c.Here();
        if (!c.Skip(cb)) return ctx.Short("a codec entry");
        // The entry itself takes one of codecsLeft, so at most the rest may be repeats. With 5
        // left and 3 repeats found, 4 are stored in one call and 1 remains.
        const std::size_t repeats = Repeats(c.Here(), c.Remaining(), cb, ctx.codecsLeft - 1);
        ctx.header.codecs.AppendStored(entry, cb, 1 + repeats);
        if (!c.Skip(repeats * cb)) return ctx.Short("a codec entry");
        ctx.codecsLeft -= static_cast<std::uint32_t>(1 + repeats);
    }
    if (ctx.codecsLeft == 0) ctx.header.codecs.ShrinkToFit();
    // Entries still due are no error before the last part: the caller goes on from the cursor's
    // position with the next one.
    return ctx.codecsLeft == 0 || !bLast || ctx.Short("a codec entry");
}

bool ParseCodecList(Cursor& c, ParseContext& ctx) {
    ctx.objectLeft = c.Remaining();
    return ParseCodecListFixed(c, ctx) && ParseCodecEntries(c, ctx, true);
}

bool ParseContentDescription(Cursor& c, ParseContext& ctx) {
    std::uint16_t len[5] = {};
    // All five byte lengths come before the first text, so they are collected first. The order of
    // the fields below must stay that of WriteContentDescription.
    for (std::uint16_t& l : len)
        if (!c.U16(l)) return ctx.Short("the lengths");
    std::wstring* fields[5] = {&ctx.header.content.title, &ctx.header.content.author, &ctx.header.content.copyright,
                               &ctx.header.content.description, &ctx.header.content.rating};
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t* p = nullptr;
        if (!c.Span(len[i], p)) return ctx.Short("a text field");
        *fields[i] = WideFromUtf16(p, len[i]);
    }
    ctx.header.bHasContentDescription = true;
    return true;
}

bool ParseExtendedContentDescription(Cursor& c, ParseContext& ctx) {
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the descriptor count");
    for (std::uint16_t i = 0; i < count; ++i) {
        Attribute a;
        std::uint16_t cbValue = 0;
        // Descriptor names are counted in bytes, unlike the character counts of the Codec List.
        if (!ReadCountedString(c, ctx, false, a.name, "a descriptor name")) return false;
        if (!c.U16(a.dataType) || !c.U16(cbValue) || !c.Bytes(cbValue, a.value)) return ctx.Short("a descriptor value");
        ctx.header.extendedContent.push_back(std::move(a));
    }
    return true;
}

bool ParseStreamBitrateProperties(Cursor& c, ParseContext& ctx) {
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the record count");
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t flags = 0;
        std::uint32_t bitrate = 0;
        if (!c.U16(flags) || !c.U32(bitrate)) return ctx.Short("a bitrate record");
        // Kept aside because the stream a record refers to may not have been parsed yet.
        ctx.bitrates.emplace_back(static_cast<std::uint16_t>(flags & kStreamNumberMask), bitrate);
    }
    return true;
}

// Serves both encryption objects; the body is left unread, and only the fact that one is present
// is kept.
bool ParseEncryption(Cursor&, ParseContext& ctx) {
    ctx.header.bProtected = true;
    return true;
}

}  // namespace rk::asf::detail
