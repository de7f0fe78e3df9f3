/*
 * Splits one data packet into payload descriptors that point into the caller's buffer, so that
 * buffer must outlive them. ParsePacket reads the packet header, works out where padding begins
 * and runs ReadPayload over the bytes before it, once or for each counted payload. ReadPayload
 * decodes the framing and passes compressed payloads to ExpandCompressed. Errors go through Bad,
 * and after one info may already hold payloads from earlier in the packet.
 */
#include "runtime/asf/packet_parser.h"

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {
namespace {

HRESULT Bad(std::string& error, std::uint64_t offset, const std::string& what) {
    error = "data packet at offset " + std::to_string(offset) + ": " + what;
    return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

// Two-bit codes from the property flags, telling Cursor::Sized how wide each payload header field
// is. They hold for all payloads of the packet.
struct Layout {
    unsigned replicatedType, offsetType, objectNumberType, streamNumberType;
};

// A compressed payload holds whole media objects, each a BYTE length and data.
HRESULT ExpandCompressed(Cursor data, const Payload& head, std::uint8_t delta, PacketInfo& info, std::string& error,
                         std::uint64_t packetOffset) {
    // Numbers and times count up from the head. With object number 10, time 5000 and delta 20, the
    // bytes 3 a b c 2 d e give object 10 with 3 bytes at 5000 and object 11 with 2 bytes at 5020.
    // Empty data adds nothing and succeeds.
    std::uint32_t n = 0;
    while (data.Remaining() > 0) {
        std::uint8_t cb = 0;
        Payload sub = head;
        if (!data.U8(cb) || !data.Span(cb, sub.pData))
            return Bad(error, packetOffset, "sub-payload length runs past its payload");
        sub.cbData = cb;
        sub.objectSize = cb;
        sub.offset = 0;
        sub.objectNumber = head.objectNumber + n;
        sub.presentationTimeMs = head.presentationTimeMs + n * delta;
        info.payloads.push_back(sub);
        ++n;
    }
    return S_OK;
}

// c must start at the payload header and end where padding begins. It is left behind this payload,
// ready for the next. cbSingle is used only when bMultiple is false, payloadLengthType only when
// it is true.
HRESULT ReadPayload(Cursor& c, const Layout& lt, bool bMultiple, unsigned payloadLengthType, std::size_t cbSingle,
                    PacketInfo& info, std::string& error, std::uint64_t packetOffset) {
    Payload pl;
    std::uint8_t stream = 0;
    std::uint32_t cbReplicated = 0;
    if (!c.U8(stream) || !c.Sized(lt.objectNumberType, pl.objectNumber) || !c.Sized(lt.offsetType, pl.offset) ||
        !c.Sized(lt.replicatedType, cbReplicated))
        return Bad(error, packetOffset, "payload header runs past the packet");
    pl.streamNumber = stream & kStreamNumberMask;
    pl.bKeyFrame = (stream & kPayloadKeyFrame) != 0;
    Cursor rep;
    if (!c.Sub(cbReplicated, rep)) return Bad(error, packetOffset, "replicated data length " + std::to_string(cbReplicated) + " runs past the packet");
    // The replicated length selects the framing: the marker means a time delta, 8 or more means
    // object size and time with extensions after them, and 0 means none. Other lengths are
    // rejected.
    const bool bCompressed = cbReplicated == kCompressedPayloadMarker;
    std::uint8_t delta = 0;
    if (bCompressed) {
        pl.presentationTimeMs = pl.offset;  // the offset field holds the time here
        if (!rep.U8(delta)) return Bad(error, packetOffset, "compressed payload without time delta");
    } else if (cbReplicated >= 8) {
        if (!rep.U32(pl.objectSize) || !rep.U32(pl.presentationTimeMs)) return Bad(error, packetOffset, "short replicated data");
        pl.pExtensions = rep.Here();
        pl.cbExtensions = static_cast<std::uint32_t>(rep.Remaining());
    } else if (cbReplicated != 0) {
        return Bad(error, packetOffset, "replicated data length " + std::to_string(cbReplicated) + " is too short");
    }
    std::uint32_t cbPayload = 0;
    if (bMultiple) {
        if (!c.Sized(payloadLengthType, cbPayload)) return Bad(error, packetOffset, "payload length runs past the packet");
    } else {
        if (cbSingle < c.Position()) return Bad(error, packetOffset, "padding overlaps the payload");
        // A lone payload has no length field and takes everything up to the padding. If the used
        // part is 3000 bytes and the payload header ends at 40, it gets 2960.
        cbPayload = static_cast<std::uint32_t>(cbSingle - c.Position());
    }
    Cursor data;
    if (!c.Sub(cbPayload, data)) return Bad(error, packetOffset, "payload length " + std::to_string(cbPayload) + " runs past the packet");
    if (bCompressed) return ExpandCompressed(data, pl, delta, info, error, packetOffset);
    if (cbReplicated == 0) {  // no object framing: each payload is a whole object
        pl.objectSize = cbPayload;
        pl.offset = 0;
    }
    pl.pData = data.Here();
    pl.cbData = cbPayload;
    // Added in 64 bits, because offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 and pass.
    if (std::uint64_t{pl.offset} + cbPayload > pl.objectSize)
        return Bad(error, packetOffset, "fragment at " + std::to_string(pl.offset) + "+" + std::to_string(cbPayload) +
                                            " exceeds its media object size " + std::to_string(pl.objectSize));
    info.payloads.push_back(pl);
    return S_OK;
}

}  // namespace

HRESULT ParsePacket(const std::uint8_t* p, std::size_t cb, std::uint64_t packetOffset, PacketInfo& info, std::string& error) {
    // Lets the caller reuse one PacketInfo for successive packets.
    info.payloads.clear();
    Cursor c(p, cb, packetOffset);
    std::uint8_t first = 0;
    if (!c.U8(first)) return Bad(error, packetOffset, "empty packet");
    // Without this bit the first byte is already the length flags. With it, a low nibble of 2 puts
    // the length flags at byte 3, after two skipped bytes.
    if (first & kEcPresent) {
        // Error-correction data: skip; its length is in the low nibble when the length type is 0.
        if ((first & kEcLengthTypeMask) != 0) return Bad(error, packetOffset, "unsupported error-correction length type");
        if (!c.Skip(first & kEcDataLengthMask)) return Bad(error, packetOffset, "error-correction data runs past the packet");
        if (!c.U8(first)) return Bad(error, packetOffset, "no payload parsing information");
    }
    const std::uint8_t lengthFlags = first;
    std::uint8_t propertyFlags = 0;
    std::uint32_t packetLength = 0, sequence = 0, padding = 0;
    if (!c.U8(propertyFlags) || !c.Sized(lengthFlags >> kLtPacketLengthShift, packetLength) ||
        !c.Sized(lengthFlags >> kLtSequenceShift, sequence) || !c.Sized(lengthFlags >> kLtPaddingShift, padding) ||
        !c.U32(info.sendTimeMs) || !c.U16(info.durationMs))
        return Bad(error, packetOffset, "payload parsing information runs past the packet");
    // Type 0 means that the field is absent, so the packet fills the whole buffer.
    if (((lengthFlags >> kLtPacketLengthShift) & 3) == 0) packetLength = static_cast<std::uint32_t>(cb);
    if (packetLength > cb) return Bad(error, packetOffset, "packet length " + std::to_string(packetLength) + " exceeds the packet size " + std::to_string(cb));
    // A short explicit packet length means the rest of the fixed-size packet is padding too.
    if (padding > packetLength || c.Position() > packetLength - padding)
        return Bad(error, packetOffset, "padding length " + std::to_string(padding) + " leaves no room for payload data");
    info.packetLength = packetLength;
    const std::size_t cbUsed = packetLength - padding;
    // A second cursor that ends at the padding, so no payload can reach into it. For packet length
    // 3200 and padding 200 it covers 3000 bytes. The subtraction cannot wrap, as padding was
    // checked against the length above.
    Cursor body(p, cbUsed, packetOffset);
    // Starts at the same position as c, because payload positions are compared with cbUsed, which
    // counts from the packet start.
    if (!body.Skip(c.Position())) return Bad(error, packetOffset, "packet header overlaps the padding");
    const Layout lt{static_cast<unsigned>(propertyFlags >> kPfReplicatedShift) & 3,
                    static_cast<unsigned>(propertyFlags >> kPfOffsetShift) & 3,
                    static_cast<unsigned>(propertyFlags >> kPfObjectNumberShift) & 3,
                    static_cast<unsigned>(propertyFlags >> kPfStreamNumberShift) & 3};
    if (!(lengthFlags & kLtMultiplePayloads))
        return ReadPayload(body, lt, false, 0, cbUsed, info, error, packetOffset);
    std::uint8_t payloadFlags = 0;
    if (!body.U8(payloadFlags)) return Bad(error, packetOffset, "payload flags run past the packet");
    const unsigned count = payloadFlags & kPayloadCountMask;
    const unsigned lengthType = payloadFlags >> kPayloadLengthShift;
    // A packet that announces multiple payloads must hold at least one; otherwise the loop would
    // report success with an empty list.
    if (count == 0) return Bad(error, packetOffset, "multiple-payload packet with no payloads");
    for (unsigned i = 0; i < count; ++i) {
        HRESULT hr = ReadPayload(body, lt, true, lengthType, cbUsed, info, error, packetOffset);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace rk::asf
