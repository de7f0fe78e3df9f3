#include "runtime/asf/reassembler.h"

#include <algorithm>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {
namespace {

// Objects are filled as their bytes arrive; reserving more than this up
// front would let a damaged size field force a large allocation.
constexpr std::uint32_t kMaxReserve = 1u << 20;

}  // namespace

void Reassembler::Reset(const FileHeader& header) {
    m_slot.fill(0);
    m_streams.clear();
    m_streams.reserve(header.streams.size());
    m_preroll100ns = static_cast<std::int64_t>(header.prerollMs) * 10000;
    m_statedEnd = !header.bLengthFromPackets && header.playDuration > static_cast<std::uint64_t>(m_preroll100ns)
                      ? static_cast<std::int64_t>(std::min<std::uint64_t>(header.playDuration, std::uint64_t{1} << 62)) -
                            m_preroll100ns
                      : 0;
    for (const StreamProps& p : header.streams) {
        std::uint8_t& slot = m_slot[p.number & kStreamNumberMask];
        if (slot == 0) {
            m_streams.emplace_back();
            slot = static_cast<std::uint8_t>(m_streams.size());
        }
        StreamState& s = m_streams[slot - 1];
        s = StreamState{};
        s.pProps = &p;
        if (p.streamType == kAudioMedia) {
            s.bAudio = true;
            s.timing = AudioTiming(p.typeSpecific);
        }
        if (p.errorCorrectionType == kAudioSpread && p.errorCorrection.size() >= 5) {
            Cursor c(p.errorCorrection.data(), p.errorCorrection.size());
            std::uint8_t span = 0;
            std::uint16_t vpl = 0, vcl = 0;
            if (c.U8(span) && c.U16(vpl) && c.U16(vcl) && span > 1 && vcl > 0 && vpl >= vcl && vpl % vcl == 0) {
                s.span = span;
                s.virtualPacketLength = vpl;
                s.virtualChunkLength = vcl;
            }
        }
    }
}

void Reassembler::DropPartial() {
    for (StreamState& s : m_streams) {
        s.bActive = false;
        s.bGap = true;
        s.bHaveLast = false;
        s.object.data.clear();
    }
}

std::vector<std::uint16_t> Reassembler::Unfinished() const {
    std::vector<std::uint16_t> streams;
    for (const StreamState& s : m_streams)
        if (s.bActive && s.pProps) streams.push_back(s.pProps->number);
    return streams;
}

void Reassembler::NoteLoss() {
    for (StreamState& s : m_streams) s.bGap = true;
}

// The Sample Duration payload extension (a WORD of milliseconds), when the
// stream declares it.
std::int64_t Reassembler::DurationOf(const StreamProps* pProps, const Payload& pl) const {
    if (!pProps || pProps->payloadExtensions.empty()) return 0;
    Cursor c(pl.pExtensions, pl.cbExtensions);
    for (const PayloadExtensionSystem& e : pProps->payloadExtensions) {
        std::uint16_t cb = e.dataSize;
        if (cb == 0xFFFF && !c.U16(cb)) return 0;
        if (e.id == kPayloadExtSampleDuration && cb == 2) {
            std::uint16_t ms = 0;
            return c.U16(ms) ? std::int64_t{ms} * 10000 : 0;
        }
        if (!c.Skip(cb)) return 0;
    }
    return 0;
}

void Reassembler::Begin(StreamState& s, const Payload& pl, std::uint32_t sendTimeMs) {
    s.bActive = true;
    s.objectNumber = pl.objectNumber;
    s.objectSize = pl.objectSize;
    MediaObject& o = s.object;
    o.streamNumber = pl.streamNumber;
    o.presentationTime = static_cast<std::int64_t>(pl.presentationTimeMs) * 10000 - m_preroll100ns;
    o.duration = DurationOf(s.pProps, pl);
    if (s.pProps && !s.pProps->payloadExtensions.empty())
        o.extensions.assign(pl.pExtensions, pl.pExtensions + pl.cbExtensions);
    else
        o.extensions.clear();
    o.bKeyFrame = pl.bKeyFrame;
    o.bDiscontinuity = s.bGap;
    o.sendTimeMs = sendTimeMs;
    o.data.clear();
    o.data.reserve(std::min(pl.objectSize, kMaxReserve));
    s.bGap = false;
}

void Reassembler::Complete(StreamState& s, std::deque<MediaObject>& ready) {
    s.bActive = false;
    MediaObject& o = s.object;
    // Audio Spread: each group of span virtual packets was stored as a grid
    // of chunks transposed; chunk (row, col) of the output is chunk
    // (col, row) of the stored grid.
    const std::size_t whole = std::size_t{s.span} * s.virtualPacketLength;
    if (s.span > 1 && o.data.size() >= whole && whole > 0) {
        const std::size_t chunksPerPacket = s.virtualPacketLength / s.virtualChunkLength;
        std::vector<std::uint8_t> out(o.data.size());
        const std::size_t groups = o.data.size() / whole;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::uint8_t* in = o.data.data() + g * whole;
            std::uint8_t* dst = out.data() + g * whole;
            for (std::size_t row = 0; row < chunksPerPacket; ++row)
                for (std::size_t col = 0; col < s.span; ++col)
                    std::copy_n(in + (col * chunksPerPacket + row) * s.virtualChunkLength, s.virtualChunkLength,
                                dst + (row * s.span + col) * s.virtualChunkLength);
        }
        std::copy(o.data.begin() + static_cast<std::ptrdiff_t>(groups * whole), o.data.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(groups * whole));
        o.data.swap(out);
    }
    // Without a duration of its own, an audio object lasts as long as the
    // frames in its payload; where those cannot be counted, the guess stops
    // at the end the file states, if that comes after the object's start,
    // and so do counted frames that the codec trims at the end.
    if (s.bAudio) {
        const std::int64_t spacing = s.bHaveLast ? o.presentationTime - s.lastTime : 0;
        if (o.duration == 0) {
            const AudioTiming::Length length = s.timing.DurationOf(o.data.data(), o.data.size(), spacing);
            o.duration = length.duration;
            const std::int64_t stated = m_statedEnd - o.presentationTime;
            if (stated > 0 && stated < o.duration && (length.bGuessed || o.duration - stated <= length.trimmable))
                o.duration = stated;
        }
        s.bHaveLast = true;
        s.lastTime = o.presentationTime;
    }
    ready.push_back(std::move(o));
    o = MediaObject{};
}

void Reassembler::Add(const PacketInfo& packet, std::deque<MediaObject>& ready) {
    for (const Payload& pl : packet.payloads) {
        const std::uint8_t slot = m_slot[pl.streamNumber & kStreamNumberMask];
        if (slot == 0) continue;  // a stream the header does not declare
        StreamState& s = m_streams[slot - 1];
        if (pl.offset == 0) {
            if (s.bActive) s.bGap = true;  // the previous object never completed
            Begin(s, pl, packet.sendTimeMs);
        } else if (!s.bActive || pl.objectNumber != s.objectNumber || pl.offset != s.object.data.size() ||
                   pl.objectSize != s.objectSize) {
            // A fragment of an object whose start we did not see (or out of sequence).
            s.bActive = false;
            s.bGap = true;
            continue;
        }
        s.object.data.insert(s.object.data.end(), pl.pData, pl.pData + pl.cbData);
        s.object.sendTimeMs = packet.sendTimeMs;
        if (s.object.data.size() >= s.objectSize) Complete(s, ready);
    }
}

}  // namespace rk::asf
