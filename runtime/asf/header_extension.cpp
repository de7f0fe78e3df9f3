// Handlers for the objects inside the Header Extension Object.
#include "runtime/asf/guids.h"
#include "runtime/asf/header_objects.h"
#include "runtime/asf/text.h"

namespace rk::asf::detail {

// The result goes to ctx.extended, not to header.streams, because the Stream Properties Object of
// the same number may come earlier or later in the header; MergeStreams joins the two by number
// after the walk.
bool ParseExtendedStreamProperties(Cursor& c, ParseContext& ctx) {
    StreamProps s;
    std::uint16_t names = 0, systems = 0;
    if (!c.U64(s.startTimeMs) || !c.U64(s.endTimeMs) || !c.U32(s.dataBitrate) || !c.U32(s.bufferSizeMs) ||
        !c.U32(s.initialBufferFullnessMs) || !c.U32(s.altDataBitrate) || !c.U32(s.altBufferSizeMs) ||
        !c.U32(s.altInitialBufferFullnessMs) || !c.U32(s.maxObjectSize) || !c.U32(s.extendedFlags) ||
        !c.U16(s.number) || !c.U16(s.languageIndex) || !c.U64(s.avgTimePerFrame) || !c.U16(names) || !c.U16(systems))
        return ctx.Short("the fixed fields");
    // The number fills a whole WORD here, so it is range-checked instead of masked: 128 fails,
    // where a mask would have turned it into 0.
    if (s.number == 0 || s.number > kStreamNumberMask)
        return ctx.Fail("stream number " + std::to_string(s.number) + " is invalid");
    s.bHasExtended = true;
    for (std::uint16_t i = 0; i < names; ++i) {
        StreamName n;
        // The length counts bytes, not characters, so it goes to Span and WideFromUtf16 unscaled.
        std::uint16_t cb = 0;
        const std::uint8_t* p = nullptr;
        if (!c.U16(n.languageIndex) || !c.U16(cb) || !c.Span(cb, p)) return ctx.Short("a stream name");
        n.name = WideFromUtf16(p, cb);
        s.names.push_back(std::move(n));
    }
    for (std::uint16_t i = 0; i < systems; ++i) {
        PayloadExtensionSystem e;
        std::uint32_t cbInfo = 0;
        if (!c.Guid(e.id) || !c.U16(e.dataSize) || !c.U32(cbInfo)) return ctx.Short("a payload extension system");
        if (!c.Bytes(cbInfo, e.info)) return ctx.Short("payload extension system information");
        s.payloadExtensions.push_back(std::move(e));
    }
    // An optional Stream Properties Object follows, for streams hidden from
    // players that do not know this object.
    if (c.Remaining() >= 24) {
        GUID id{};
        std::uint64_t size = 0;
        // Looks ahead on a copy: if the next bytes are some other object, they are ignored and the
        // handler still succeeds.
        Cursor peek = c;
        if (peek.Guid(id) && peek.U64(size) && id == kStreamPropertiesObject) {
            // size includes the object's own 24 bytes, which peek has already passed: size 100
            // needs 76 bytes remaining. The test for under 24 keeps the unsigned subtraction from
            // wrapping.
            if (size < 24 || size - 24 > peek.Remaining()) return ctx.Fail("nested Stream Properties Object has a bad size");
            Cursor body;
            if (!peek.Sub(static_cast<std::size_t>(size - 24), body)) return ctx.Short("nested Stream Properties Object");
            StreamProps nested;
            if (!ReadStreamProperties(body, ctx, nested)) return false;
            if (nested.number != s.number) return ctx.Fail("nested Stream Properties Object has another stream number");
            // Takes over just what a Stream Properties body supplies. MergeStreams later tells a
            // hidden stream from an unknown one by whether streamType or typeSpecific was filled
            // here.
            s.streamType = nested.streamType;
            s.typeSpecific = std::move(nested.typeSpecific);
            s.errorCorrectionType = nested.errorCorrectionType;
            s.errorCorrection = std::move(nested.errorCorrection);
            s.bEncrypted = nested.bEncrypted;
            s.timeOffset = nested.timeOffset;
        }
    }
    // Compares with other extended entries alone; a match in header.streams is the normal case and
    // is merged later.
    for (const StreamProps& other : ctx.extended)
        if (other.number == s.number) return ctx.Fail("stream number " + std::to_string(s.number) + " appears twice");
    ctx.extended.push_back(std::move(s));
    return true;
}

// Appends in file order, since languageIndex fields elsewhere refer to a language by its position.
bool ParseLanguageList(Cursor& c, ParseContext& ctx) {
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the record count");
    for (std::uint16_t i = 0; i < count; ++i) {
        // A one-byte length in bytes, so a language holds at most 127 whole UTF-16 units.
        std::uint8_t cb = 0;
        const std::uint8_t* p = nullptr;
        if (!c.U8(cb) || !c.Span(cb, p)) return ctx.Short("a language");
        ctx.header.languages.push_back(WideFromUtf16(p, cb));
    }
    return true;
}

// Metadata and Metadata Library share one record layout.
bool ParseMetadata(Cursor& c, ParseContext& ctx) {
    // Both objects append to header.metadata, so their records end up in one list that does not
    // tell which object each came from.
    std::uint16_t count = 0;
    if (!c.U16(count)) return ctx.Short("the record count");
    for (std::uint16_t i = 0; i < count; ++i) {
        Attribute a;
        std::uint16_t cbName = 0;
        std::uint32_t cbData = 0;
        const std::uint8_t* p = nullptr;
        // All 12 fixed bytes come before the name and the value. The value length is a DWORD here,
        // unlike the WORD in ParseExtendedContentDescription.
        if (!c.U16(a.languageIndex) || !c.U16(a.streamNumber) || !c.U16(cbName) || !c.U16(a.dataType) || !c.U32(cbData))
            return ctx.Short("a description record");
        if (!c.Span(cbName, p)) return ctx.Short("a description record name");
        a.name = WideFromUtf16(p, cbName);
        if (!c.Bytes(cbData, a.value)) return ctx.Short("a description record value");
        ctx.header.metadata.push_back(std::move(a));
    }
    return true;
}

}  // namespace rk::asf::detail
