#include "runtime/asf/audio_timing.h"

#include <algorithm>

#include "runtime/asf/byte_io.h"

namespace rk::asf {
namespace {

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagWma1 = 0x0160;
constexpr std::uint16_t kTagWma2 = 0x0161;
constexpr std::uint16_t kTagWmaPro = 0x0162;
constexpr std::uint16_t kTagWmaLossless = 0x0163;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::size_t kWaveFormatSize = 18;
// Encode options of WMA 1 and 2: frames borrow bits across blocks, so a
// block (a superframe) holds a varying number of frames, which its first
// byte states.
constexpr std::uint16_t kWmaBitReservoir = 0x0002;
// Encode options of WMA Pro: every frame begins with its length in bits.
constexpr std::uint16_t kProLengthPrefix = 0x0040;

// Bits of a block, most significant first; reads past the end give 0.
class BitReader {
public:
    BitReader(const std::uint8_t* p, std::size_t bytes) : m_p(p), m_bits(bytes * 8) {}
    std::uint64_t Remaining() const { return m_pos < m_bits ? m_bits - m_pos : 0; }
    std::uint32_t Peek(unsigned n) const {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::uint64_t b = m_pos + i;
            v = (v << 1) | (b < m_bits ? (m_p[b >> 3] >> (7 - (b & 7))) & 1u : 0u);
        }
        return v;
    }
    std::uint32_t Read(unsigned n) {
        const std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    void Skip(std::uint64_t n) { m_pos += std::min(n, Remaining()); }

private:
    const std::uint8_t* m_p;
    std::uint64_t m_bits;
    std::uint64_t m_pos = 0;
};

// Samples per frame of WMA 1 and 2: fixed by the sample rate.
std::uint32_t WmaFrameSamples(std::uint32_t rate, bool bVersion1) {
    if (rate <= 16000) return 512;
    if (rate <= 22050 || (bVersion1 && rate <= 32000)) return 1024;
    return 2048;
}

// Samples per frame of WMA Pro and Lossless: by the sample rate, then
// scaled by the frame-size bits (1 and 2) of the encode options.
std::uint32_t WmaProFrameSamples(std::uint32_t rate, std::uint16_t options) {
    std::uint32_t n = rate <= 16000 ? 512 : rate <= 22050 ? 1024 : rate <= 48000 ? 2048 : rate <= 96000 ? 4096 : 8192;
    switch (options & 0x6) {
        case 0x2: n *= 2; break;
        case 0x4: n /= 2; break;
        case 0x6: n /= 4; break;
        default: break;
    }
    return n;
}

}  // namespace

AudioTiming::AudioTiming(const std::vector<std::uint8_t>& waveFormat) {
    Cursor c(waveFormat.data(), waveFormat.size());
    std::uint16_t tag = 0, channels = 0, bits = 0, cbExtra = 0;
    if (!c.U16(tag) || !c.U16(channels) || !c.U32(m_rate) || !c.U32(m_avgBytesPerSec) || !c.U16(m_blockAlign) ||
        !c.U16(bits))
        return;
    if (!c.U16(cbExtra)) cbExtra = 0;
    const std::size_t extra = std::min<std::size_t>(cbExtra, waveFormat.size() - std::min(waveFormat.size(), kWaveFormatSize));
    Cursor x(waveFormat.data() + std::min(waveFormat.size(), kWaveFormatSize), extra);
    if (m_rate == 0) return;
    if (tag == kTagExtensible && extra >= 22) {
        // The real tag is the first two bytes of the subformat GUID.
        std::uint16_t valid = 0, sub = 0;
        std::uint32_t mask = 0;
        if (x.U16(valid) && x.U32(mask) && x.U16(sub)) tag = sub;
    }
    switch (tag) {
        case kTagPcm:
        case kTagFloat:
            if (m_blockAlign) m_kind = Kind::Pcm;
            break;
        case kTagWma1:
        case kTagWma2: {
            // WMA 1: WORD samples per block, WORD encode options; WMA 2:
            // DWORD samples per block, WORD encode options, DWORD super
            // block. The samples-per-block field is not used: encoders fill
            // it with figures that no block holds.
            std::uint32_t perBlock = 0;
            std::uint16_t options = 0, perBlock16 = 0;
            const bool bRead = tag == kTagWma1 ? (x.U16(perBlock16) && x.U16(options)) : (x.U32(perBlock) && x.U16(options));
            if (!bRead || !m_blockAlign) break;
            m_frameSamples = WmaFrameSamples(m_rate, tag == kTagWma1);
            m_kind = options & kWmaBitReservoir ? Kind::WmaSuperframes : Kind::WmaBlocks;
            break;
        }
        case kTagWmaPro:
        case kTagWmaLossless: {
            // WORD valid bits, DWORD channel mask, two DWORDs reserved, WORD
            // encode options. Blocks hold varying numbers of frames.
            std::uint16_t valid = 0, options = 0;
            std::uint32_t mask = 0, r1 = 0, r2 = 0;
            if (!x.U16(valid) || !x.U32(mask) || !x.U32(r1) || !x.U32(r2) || !x.U16(options)) options = 0;
            m_frameSamples = WmaProFrameSamples(m_rate, options);
            m_kind = Kind::AtLeastFrame;
            if (tag == kTagWmaPro && (options & kProLengthPrefix) && m_blockAlign) {
                // A frame's length field is as wide as the block's size in
                // bits needs.
                unsigned log2 = 0;
                while ((std::uint32_t{m_blockAlign} >> (log2 + 1)) != 0) ++log2;
                m_frameSizeBits = log2 + 4;
                m_kind = Kind::WmaProFrames;
            }
            break;
        }
        default:
            break;
    }
}

std::int64_t AudioTiming::Samples(std::uint64_t samples) const {
    // Past this many samples the product would wrap; no real object is near it.
    constexpr std::uint64_t kMaxSamples = (1ull << 63) / 10000000ull;
    return m_rate ? static_cast<std::int64_t>(std::min(samples, kMaxSamples) * 10000000ull / m_rate) : 0;
}

// WMA Pro block: 4 bits of sequence number, 2 reserved, then how many
// bits at its start end the frame that the block before began; then frames,
// each led by its own length in bits, the last of which may run on into the
// next block.
std::uint64_t AudioTiming::ProFramesInBlock(const std::uint8_t* pBlock, std::size_t bytes) const {
    BitReader r(pBlock, bytes);
    r.Skip(6);
    const std::uint32_t carried = r.Read(m_frameSizeBits);
    if (carried > r.Remaining()) return 0;
    std::uint64_t frames = carried > 0 ? 1 : 0;
    r.Skip(carried);
    for (;;) {
        if (r.Remaining() <= m_frameSizeBits) break;
        const std::uint32_t size = r.Peek(m_frameSizeBits);
        if (size == 0 || size > r.Remaining()) break;  // padding, or a frame ending in the next block
        ++frames;
        r.Skip(size);
    }
    return frames;
}

std::uint64_t AudioTiming::Frames(const std::uint8_t* pData, std::size_t bytes) const {
    if (!pData || bytes == 0 || !m_blockAlign) return 0;
    std::uint64_t frames = 0;
    for (std::size_t at = 0; at < bytes; at += m_blockAlign) {
        const std::size_t cb = std::min<std::size_t>(m_blockAlign, bytes - at);
        if (m_kind == Kind::WmaSuperframes)
            frames += pData[at] & 0x0F;  // high nibble: the superframe's number
        else
            frames += ProFramesInBlock(pData + at, cb);
    }
    return frames;
}

AudioTiming::Length AudioTiming::DurationOf(const std::uint8_t* pData, std::size_t bytes, std::int64_t spacing) const {
    spacing = std::max<std::int64_t>(spacing, 0);
    switch (m_kind) {
        case Kind::Pcm:
            return {Samples(bytes / m_blockAlign), false};
        case Kind::WmaBlocks:
            return {Samples(std::uint64_t{std::max<std::size_t>(bytes / m_blockAlign, 1)} * m_frameSamples), false};
        case Kind::WmaSuperframes:
            // A superframe may complete no frame (an encoder's last one can
            // hold only padding): it then lasts nothing.
            if (pData && bytes) return {Samples(Frames(pData, bytes) * m_frameSamples), false};
            break;
        case Kind::WmaProFrames:
            if (const std::uint64_t frames = Frames(pData, bytes))
                return {Samples(frames * m_frameSamples), false, Samples(2ull * m_frameSamples)};
            [[fallthrough]];
        case Kind::AtLeastFrame:
            return {std::max(Samples(m_frameSamples), spacing), true};
        case Kind::Unknown:
            break;
    }
    // A constant-rate codec's bytes tell its length; a padded last object
    // may hold less, but never more, so this never lets inputs overlap.
    if (m_avgBytesPerSec) return {static_cast<std::int64_t>(bytes * 10000000ull / m_avgBytesPerSec), false};
    return {spacing, true};
}

}  // namespace rk::asf
