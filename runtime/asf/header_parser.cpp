/*
 * Walks the objects of an ASF header, and the index objects after the data, and fills a FileHeader
 * from them. Objects are looked up by GUID and scope in one table, and their handlers share a
 * ParseContext that holds the first error and whatever has to wait for the end. Both header entry
 * points go through WalkPieces, which fetches bytes through a ReadPiece callback, from memory in
 * one case and from the caller in the other. Finish must run after the walk, since it joins the
 * separately stored stream data and checks that the required objects were there.
 */
#include "runtime/asf/header_parser.h"

#include <algorithm>
#include <array>

#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"

namespace rk::asf {
namespace detail {
namespace {

constexpr std::size_t kObjectHeaderSize = 24;  // GUID + QWORD size

// The order of rows does not matter, but a new row needs the array size raised with it. Besides
// being called, ParseHeaderExtension, ParseCodecList, ParseSimpleIndex and ParseIndex are compared
// by address to pick a piecewise path, so replacing one of them here also means changing that
// comparison.
constexpr std::array<ObjectHandler, 21> kHandlers = {{
    {kFilePropertiesObject, "File Properties Object", ParseFileProperties, Scope::Header},
    {kStreamPropertiesObject, "Stream Properties Object", ParseStreamProperties, Scope::Header},
    {kHeaderExtensionObject, "Header Extension Object", ParseHeaderExtension, Scope::Header},
    {kCodecListObject, "Codec List Object", ParseCodecList, Scope::Header},
    {kContentDescriptionObject, "Content Description Object", ParseContentDescription, Scope::Header},
    {kExtendedContentDescriptionObject, "Extended Content Description Object", ParseExtendedContentDescription, Scope::Header},
    {kStreamBitratePropertiesObject, "Stream Bitrate Properties Object", ParseStreamBitrateProperties, Scope::Header},
    {kContentEncryptionObject, "Content Encryption Object", ParseEncryption, Scope::Header},
    {kExtendedContentEncryptionObject, "Extended Content Encryption Object", ParseEncryption, Scope::Header},
    {kBitrateMutualExclusionObject, "Bitrate Mutual Exclusion Object", ParseBitrateMutualExclusion, Scope::Header},
    {kPaddingObject, "Padding Object", nullptr, Scope::Header},
    {kExtendedStreamPropertiesObject, "Extended Stream Properties Object", ParseExtendedStreamProperties, Scope::Extension},
    {kLanguageListObject, "Language List Object", ParseLanguageList, Scope::Extension},
    {kAdvancedMutualExclusionObject, "Advanced Mutual Exclusion Object", ParseAdvancedMutualExclusion, Scope::Extension},
    {kGroupMutualExclusionObject, "Group Mutual Exclusion Object", ParseGroupMutualExclusion, Scope::Extension},
    {kStreamPrioritizationObject, "Stream Prioritization Object", ParseStreamPrioritization, Scope::Extension},
    {kBandwidthSharingObject, "Bandwidth Sharing Object", ParseBandwidthSharing, Scope::Extension},
    {kMetadataObject, "Metadata Object", ParseMetadata, Scope::Extension},
    {kMetadataLibraryObject, "Metadata Library Object", ParseMetadata, Scope::Extension},
    {kSimpleIndexObject, "Simple Index Object", ParseSimpleIndex, Scope::TopLevel},
    {kIndexObject, "Index Object", ParseIndex, Scope::TopLevel},
}};

const ObjectHandler* FindHandler(const GUID& id, Scope scope) {
    // A known object in the wrong scope counts as unknown and is passed over by its size, for
    // example a Codec List inside the Header Extension. Padding is accepted in any scope.
    for (const ObjectHandler& h : kHandlers)
        if (h.id == id) return h.scope == scope || (h.id == kPaddingObject) ? &h : nullptr;
    return nullptr;
}

std::string Misfit(std::uint64_t size, std::uint64_t left) {
    return "size " + std::to_string(size) + " does not fit in the " + std::to_string(left) + " bytes left in its parent";
}

// One object at c: checks its size against the bytes present, hands a body
// cursor of exactly that size to its handler, and continues at its end.
bool ParseOneObject(Cursor& c, Scope scope, ParseContext& ctx) {
    // Taken before the cursor moves, so that messages give the start of the object.
    const std::uint64_t offset = c.Offset();
    GUID id{};
    std::uint64_t size = 0;
    if (!c.Guid(id) || !c.U64(size)) {
        ctx.objectName = "object header";
        ctx.objectOffset = offset;
        return ctx.Fail("only " + std::to_string(c.Remaining()) + " bytes left, an object header needs 24");
    }
    const ObjectHandler* h = FindHandler(id, scope);
    ctx.objectName = h ? h->name : "unknown object";
    ctx.objectOffset = offset;
    // The first test keeps the subtraction from wrapping. The cursor is already past the 24 header
    // bytes, so they are added back for the message: size 100 with 60 bytes remaining fails, as 76
    // exceeds 60, and is reported against 84.
    if (size < kObjectHeaderSize || size - kObjectHeaderSize > c.Remaining())
        return ctx.Fail(Misfit(size, c.Remaining() + kObjectHeaderSize));
    Cursor body;
    if (!c.Sub(static_cast<std::size_t>(size - kObjectHeaderSize), body)) return ctx.Short("object body");
    // The parent cursor has already been moved on by Sub, so an object without a handler needs no
    // more work, and body bytes a handler leaves unread do no harm to the next object.
    if (!h || !h->parse) return true;
    return h->parse(body, ctx);
}

// Extended Stream Properties and bitrates arrive separately from the
// Stream Properties they belong to, in any order.
bool MergeStreams(ParseContext& ctx) {
    // Later failures in Finish concern the header as a whole, so the name and offset used in
    // messages are reset here.
    FileHeader& hdr = ctx.header;
    ctx.objectName = "Header Object";
    ctx.objectOffset = 0;
    for (StreamProps& e : ctx.extended) {
        StreamProps* s = nullptr;
        for (StreamProps& x : hdr.streams)
            if (x.number == e.number) s = &x;
        if (!s) {
            // Without a Stream Properties Object of that number, the entry is kept only if it
            // brings a type or type-specific data of its own.
            if (e.typeSpecific.empty() && e.streamType == GUID{}) continue;  // describes no stream we know
            e.bOnlyInExtended = true;
            hdr.streams.push_back(e);
            continue;
        }
        // The extended entry replaces the whole record, and the fields that belong to Stream
        // Properties are then put back from this copy. Without it the type, the format data and
        // the encrypted flag would be those of the extended entry.
        StreamProps base = *s;
        *s = e;
        s->streamType = base.streamType;
        s->typeSpecific = std::move(base.typeSpecific);
        s->errorCorrectionType = base.errorCorrectionType;
        s->errorCorrection = std::move(base.errorCorrection);
        s->bEncrypted = base.bEncrypted;
        s->timeOffset = base.timeOffset;
    }
    // Has to follow the merge, which overwrites averageBitrate. If an extended entry gave 64000
    // and a bitrate record says 66000, the stream ends with 66000. Records for unknown streams
    // have no effect, and of two for one stream the later wins.
    for (const auto& [number, bitrate] : ctx.bitrates)
        for (StreamProps& s : hdr.streams)
            if (s.number == number) s.averageBitrate = bitrate;
    return true;
}

// Pieces through `read`, a failed read recorded in ctx.
auto Getter(const ReadPiece& read, ParseContext& ctx) {
    // Holds references to read and ctx, so it must not outlive either.
    return [&read, &ctx](std::uint64_t offset, std::uint64_t cb, Cursor& piece) {
        std::string err;
        const HRESULT hr = read(offset, static_cast<std::size_t>(cb), piece, err);
        if (FAILED(hr)) {
            // Kept apart from parse errors so that the entry points can return the reader's own
            // code instead of ERROR_INVALID_DATA.
            ctx.hrRead = hr;
            ctx.error = err;
        }
        return SUCCEEDED(hr);
    };
}

// The Codec List a window at a time: its count (up to 4 G) costs memory
// only for the distinct entries it holds, not a read of the whole object.
template <class Get>
bool WalkCodecList(std::uint64_t pos, std::uint64_t size, const Get& get, ParseContext& ctx) {
    constexpr std::uint64_t kFixed = 20;     // GUID, DWORD count
    // The longest entry is 8 bytes of WORDs, two strings of 131070 bytes and 65535 bytes of info,
    // 327675 + 8 = 327683 in all, so a full window holds at least one whole entry.
    constexpr std::uint64_t kWindow = 1 << 20;  // more than the longest entry (3 WORD-counted fields)
    const std::uint64_t end = pos + size;
    std::uint64_t at = pos + kObjectHeaderSize;
    Cursor piece;
    if (end - at < kFixed) return ctx.Short("the fixed fields");
    if (!get(at, kFixed, piece)) return false;
    // ParseCodecListFixed tests the entry count against this, so it must be set before that call.
    ctx.objectLeft = end - at - kFixed;
    if (!ParseCodecListFixed(piece, ctx)) return false;
    at += kFixed;
    while (ctx.codecsLeft > 0) {
        const std::uint64_t cb = std::min(end - at, kWindow);
        if (cb == 0) return ctx.Short("a codec entry");
        if (!get(at, cb, piece)) return false;
        // Only the window that reaches the object's end may report missing entries; in an earlier
        // one, a cut entry is simply read again at the start of the next window.
        const bool bLast = cb == end - at;
        if (!ParseCodecEntries(piece, ctx, bLast)) return false;
        // Entries are due but none was taken; without this stop the same window would be fetched
        // again endlessly.
        if (piece.Position() == 0) return ctx.Short("a codec entry");
        at += piece.Position();
    }
    return true;
}

// The pieces between begin and end, as ParseChildren would walk them: each
// object with a handler is read whole and parsed, the Header Extension's
// children one by one in turn, the rest only stepped over.
bool WalkPieces(std::uint64_t begin, std::uint64_t end, Scope scope, const ReadPiece& read, ParseContext& ctx) {
    const auto get = Getter(read, ctx);
    for (std::uint64_t pos = begin; pos < end;) {
        const std::uint64_t left = end - pos;
        Cursor piece;
        // Fewer than 24 bytes at the end are tolerated as filler inside the extension, but not
        // directly in the header.
        if (left < kObjectHeaderSize) {
            if (scope != Scope::Header) return true;
            if (!get(pos, left, piece)) return false;
            return ParseOneObject(piece, scope, ctx);  // says what is missing
        }
        if (!get(pos, kObjectHeaderSize, piece)) return false;
        GUID id{};
        std::uint64_t size = 0;
        if (!piece.Guid(id) || !piece.U64(size)) return ctx.Short("object header");
        const ObjectHandler* h = FindHandler(id, scope);
        ctx.objectName = h ? h->name : "unknown object";
        ctx.objectOffset = pos;
        // The lower bound also guarantees progress: a size of 0 would leave pos where it is.
        if (size < kObjectHeaderSize || size > left) return ctx.Fail(Misfit(size, left));
        constexpr std::uint64_t kExtensionFixed = 22;  // GUID, WORD, DWORD data size
        // An extension shorter than 46 bytes falls through to the general branch, where
        // ParseHeaderExtension reports it as truncated.
        if (h && h->parse == ParseHeaderExtension && size >= kObjectHeaderSize + kExtensionFixed) {
            GUID reserved1{};
            std::uint16_t reserved2 = 0;
            std::uint32_t cbData = 0;
            // This reuses piece, whose earlier bytes are valid only until the next fetch; id and
            // size have been copied out by now.
            if (!get(pos + kObjectHeaderSize, kExtensionFixed, piece)) return false;
            if (!piece.Guid(reserved1) || !piece.U16(reserved2) || !piece.U32(cbData)) return ctx.Short("the fixed fields");
            const std::uint64_t room = size - kObjectHeaderSize - kExtensionFixed;
            if (cbData > room)
                return ctx.Fail("extension data size " + std::to_string(cbData) + " exceeds the " + std::to_string(room) +
                                " bytes left");
            const std::uint64_t data = pos + kObjectHeaderSize + kExtensionFixed;
            // Goes one level deep at most, because the Header Extension is not found in Extension
            // scope. Anything between the end of the data and the end of the object is passed over
            // by the step at the bottom of the loop.
            if (!WalkPieces(data, data + cbData, Scope::Extension, read, ctx)) return false;
        } else if (h && h->parse == ParseCodecList) {
            if (!WalkCodecList(pos, size, get, ctx)) return false;
        } else if (h && h->parse) {
            // Fetched again from its GUID, since ParseOneObject reads the object header itself.
            // Objects without a handler reach none of these branches, so just their 24 header
            // bytes are read.
            if (!get(pos, size, piece) || !ParseOneObject(piece, scope, ctx)) return false;
        }
        pos += size;
    }
    return true;
}

bool Finish(ParseContext& ctx, std::string& error) {
    FileHeader& header = ctx.header;
    // Merging comes first because it may add streams described only in the extension, and those
    // count for the empty test below.
    bool ok = MergeStreams(ctx);
    if (ok && !ctx.bHaveFileProperties) {
        ctx.objectName = "Header Object";
        ok = ctx.Fail("no File Properties Object");
    }
    if (ok && header.streams.empty()) {
        ctx.objectName = "Header Object";
        ok = ctx.Fail("no Stream Properties Object");
    }
    if (!ok) error = ctx.error;
    return ok;
}

}  // namespace

bool ParseContext::Fail(const std::string& what) {
    // The first message is kept, since it is the one closest to the cause; a caller that fails in
    // turn does not overwrite it.
    if (error.empty()) error = std::string(objectName) + " at offset " + std::to_string(objectOffset) + ": " + what;
    return false;
}

bool ParseContext::Short(const char* field) {
    return Fail(std::string("truncated: ") + field + " runs past the end of the object");
}

bool ParseChildren(Cursor& c, Scope scope, ParseContext& ctx) {
    while (c.Remaining() > 0) {
        // Some writers pad the end of a container with fewer bytes than an object header.
        if (c.Remaining() < kObjectHeaderSize && scope != Scope::Header) return true;
        if (!ParseOneObject(c, scope, ctx)) return false;
    }
    return true;
}

}  // namespace detail

HRESULT ParseHeaderObject(Cursor c, FileHeader& header, std::string& error) {
    using namespace detail;
    ParseContext ctx(header);
    ctx.objectName = "Header Object";
    GUID id{};
    std::uint64_t size = 0;
    std::uint32_t count = 0;
    std::uint8_t reserved1 = 0, reserved2 = 0;
    // 16 + 8 + 4 + 1 + 1 bytes make up the 30 that the offsets below rely on. The walk is bounded
    // by the size, not by the object count.
    if (!c.Guid(id) || !c.U64(size) || !c.U32(count) || !c.U8(reserved1) || !c.U8(reserved2)) {
        error = "not an ASF file: too short for a Header Object (30 bytes)";
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    if (id != kHeaderObject) {
        error = "not an ASF file: no Header Object at offset 0";
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    // A size below 30 wraps to a huge unsigned value and so fails to match as well.
    if (size - 30 != c.Remaining()) {
        error = "Header Object at offset 0: size " + std::to_string(size) + " does not match the bytes read";
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // The same walk as for a file, its pieces straight from memory.
    const std::uint8_t* whole = c.Here() - 30;
    auto read = [whole, size](std::uint64_t offset, std::size_t cb, Cursor& piece, std::string& err) {
        // Comparing cb with the space left, after offset is known to be within size, avoids a sum
        // that could overflow.
        if (offset > size || cb > size - offset) {
            err = "read past the Header Object";
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        // The offset is passed as the cursor's base, so messages give positions counted from the
        // header's GUID.
        piece = Cursor(whole + offset, cb, offset);
        return S_OK;
    };
    if (!WalkPieces(30, size, Scope::Header, read, ctx) || !Finish(ctx, error)) {
        error = ctx.error;
        // A failed read takes precedence over the general code for malformed data.
        return FAILED(ctx.hrRead) ? ctx.hrRead : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return S_OK;
}

HRESULT ParseHeaderObjectPieces(std::uint64_t size, const ReadPiece& read, FileHeader& header, std::string& error) {
    using namespace detail;
    ParseContext ctx(header);
    ctx.objectName = "Header Object";
    if (!WalkPieces(30, size, Scope::Header, read, ctx) || !Finish(ctx, error)) {
        error = ctx.error;
        return FAILED(ctx.hrRead) ? ctx.hrRead : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return S_OK;
}

HRESULT ParseTrailingObjectPieces(std::uint64_t offset, std::uint64_t size, const ReadPiece& read, FileHeader& header,
                                  std::string& error) {
    using namespace detail;
    ParseContext ctx(header);
    const auto get = Getter(read, ctx);
    Cursor head;
    GUID id{};
    // Only the GUID is taken from these bytes; the object's extent comes from the size argument.
    if (!get(offset, kObjectHeaderSize, head) || !head.Guid(id)) {
        error = ctx.error;
        return FAILED(ctx.hrRead) ? ctx.hrRead : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    const ObjectHandler* h = FindHandler(id, Scope::TopLevel);
    ctx.objectName = h ? h->name : "unknown object";
    ctx.objectOffset = offset;
    const std::uint64_t begin = offset + kObjectHeaderSize, end = offset + size;
    bool ok = true;
    // Other kinds, Padding and unknown ones included, match neither test and leave the result
    // S_OK.
    if (h && h->parse == ParseSimpleIndex) ok = ParseSimpleIndexPieces(begin, end, get, ctx);
    if (h && h->parse == ParseIndex) ok = ParseIndexPieces(begin, end, get, ctx);
    if (!ok) {
        error = ctx.error;
        return FAILED(ctx.hrRead) ? ctx.hrRead : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return S_OK;
}

HRESULT ParseTrailingObject(Cursor c, FileHeader& header, std::string& error) {
    detail::ParseContext ctx(header);
    // The whole object is in memory here, so the handlers for complete bodies are used. Fewer than
    // 24 bytes left at the end are ignored in this scope.
    if (!detail::ParseChildren(c, detail::Scope::TopLevel, ctx)) {
        error = ctx.error;
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return S_OK;
}

}  // namespace rk::asf
