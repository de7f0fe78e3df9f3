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
// A samples-per-block field beyond this is not believed (a damaged header).
constexpr std::uint32_t kMaxSamplesPerBlock = 1u << 20;
// Encode options of WMA 1 and 2: frames borrow bits across blocks, so a
// block holds a varying number of frames.
constexpr std::uint16_t kWmaBitReservoir = 0x0002;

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
            // DWORD samples per block, WORD encode options, DWORD super block.
            std::uint32_t perBlock = 0;
            std::uint16_t options = 0, perBlock16 = 0;
            const bool bRead = tag == kTagWma1 ? (x.U16(perBlock16) && x.U16(options)) : (x.U32(perBlock) && x.U16(options));
            if (tag == kTagWma1) perBlock = perBlock16;
            if (!bRead || !m_blockAlign) break;
            if (perBlock > 0 && perBlock <= kMaxSamplesPerBlock) {
                m_samplesPerBlock = perBlock;
                m_kind = Kind::Blocks;
            } else if (!(options & kWmaBitReservoir)) {
                // Without the bit reservoir every block is one frame.
                m_samplesPerBlock = WmaFrameSamples(m_rate, tag == kTagWma1);
                m_kind = Kind::Blocks;
            }
            break;
        }
        case kTagWmaPro:
        case kTagWmaLossless: {
            // WORD valid bits, DWORD channel mask, two DWORDs reserved, WORD
            // encode options. Blocks hold varying numbers of frames.
            std::uint16_t valid = 0, options = 0;
            std::uint32_t mask = 0, r1 = 0, r2 = 0;
            if (!x.U16(valid) || !x.U32(mask) || !x.U32(r1) || !x.U32(r2) || !x.U16(options)) options = 0;
            m_samplesPerBlock = WmaProFrameSamples(m_rate, options);
            m_kind = Kind::AtLeastFrame;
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

std::int64_t AudioTiming::DurationOf(std::size_t bytes, std::int64_t spacing) const {
    spacing = std::max<std::int64_t>(spacing, 0);
    switch (m_kind) {
        case Kind::Pcm:
            return Samples(bytes / m_blockAlign);
        case Kind::Blocks:
            return Samples(std::uint64_t{std::max<std::size_t>(bytes / m_blockAlign, 1)} * m_samplesPerBlock);
        case Kind::AtLeastFrame:
            return std::max(Samples(m_samplesPerBlock), spacing);
        case Kind::Unknown:
            break;
    }
    if (m_avgBytesPerSec) return static_cast<std::int64_t>(bytes * 10000000ull / m_avgBytesPerSec);
    return spacing;
}

}  // namespace rk::asf
