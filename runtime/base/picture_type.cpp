#include "runtime/base/picture_type.h"

#include <cctype>
#include <cstdint>

#include "platform/mediatypes.h"

namespace rk::base {
namespace {

// Most significant bit first, as these codecs write their headers; reading
// past the end fails instead of making up bits.
class BitReader {
public:
    explicit BitReader(std::span<const BYTE> bytes) : m_bytes(bytes) {}
    [[nodiscard]] bool Read(unsigned count, std::uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (m_at >= m_bytes.size() * 8) return false;
            const unsigned bit = (m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1u;
            value = (value << 1) | bit;
            ++m_at;
        }
        return true;
    }
    [[nodiscard]] bool Skip(unsigned count) {
        std::uint32_t ignored = 0;
        return Read(count, ignored);
    }

private:
    std::span<const BYTE> m_bytes;
    size_t m_at = 0;
};

// The subtype's FOURCC in capitals, or 0 when the subtype is not a FOURCC's.
DWORD FourCCOf(const GUID& subtype) {
    GUID pattern = MediaSubtypeFromFourCC(0);
    pattern.Data1 = subtype.Data1;
    if (!(pattern == subtype)) return 0;
    DWORD fourcc = 0;
    for (int i = 3; i >= 0; --i) {
        const auto c = static_cast<unsigned char>(subtype.Data1 >> (8 * i));
        fourcc = (fourcc << 8) | static_cast<unsigned char>(std::toupper(c));
    }
    return fourcc;
}

}  // namespace

std::optional<PictureHeaders> PictureHeaders::For(const GUID& subtype, std::span<const BYTE> extra) {
    switch (FourCCOf(subtype)) {
    case MAKEFOURCC('M', 'J', 'P', 'G'): return PictureHeaders(Syntax::Jpeg);
    case MAKEFOURCC('M', 'P', 'G', '4'): return PictureHeaders(Syntax::MsMpeg4v1);
    case MAKEFOURCC('M', 'P', '4', '2'):
    case MAKEFOURCC('M', 'P', '4', '3'):
    case MAKEFOURCC('D', 'I', 'V', '3'):
    case MAKEFOURCC('W', 'M', 'V', '1'): return PictureHeaders(Syntax::MsMpeg4);
    case MAKEFOURCC('W', 'M', 'V', '2'): return PictureHeaders(Syntax::Wmv2);
    case MAKEFOURCC('W', 'M', 'V', '3'): break;
    default: return std::nullopt;
    }
    // The sequence header (4 bytes of private data): profile (2 bits), two
    // reserved bits (the second marks sprite streams), then rate hints,
    // coding tools, and the three fields that shape the picture header:
    // RANGERED at bit 24, MAXBFRAMES at 25-27, FINTERPFLAG at 30.
    BitReader bits(extra);
    std::uint32_t profile = 0, y411 = 0, sprite = 0, rangeRed = 0, maxB = 0, interp = 0;
    if (!bits.Read(2, profile) || !bits.Read(1, y411) || !bits.Read(1, sprite) || !bits.Skip(20) ||
        !bits.Read(1, rangeRed) || !bits.Read(3, maxB) || !bits.Skip(2) || !bits.Read(1, interp))
        return std::nullopt;
    // Only simple (0) and main (1) profile have this picture layer.
    if (profile > 1 || y411 || sprite) return std::nullopt;
    PictureHeaders headers(Syntax::Wmv9);
    headers.m_bRangeReduction = rangeRed != 0;
    headers.m_bBFrames = maxB != 0;
    headers.m_bInterpolation = interp != 0;
    return headers;
}

PictureKind PictureHeaders::Kind(std::span<const BYTE> sample) const {
    BitReader bits(sample);
    std::uint32_t v = 0;
    switch (m_syntax) {
    case Syntax::Jpeg: return sample.empty() ? PictureKind::Unknown : PictureKind::Intra;
    case Syntax::MsMpeg4v1:
        if (!bits.Read(32, v) || v != 0x00000100 || !bits.Skip(5)) return PictureKind::Unknown;
        [[fallthrough]];
    case Syntax::MsMpeg4:
        // 0 intra, 1 predicted; the other two values are not pictures.
        if (!bits.Read(2, v) || v > 1) return PictureKind::Unknown;
        return v == 0 ? PictureKind::Intra : PictureKind::Inter;
    case Syntax::Wmv2:
        if (!bits.Read(1, v)) return PictureKind::Unknown;
        return v == 0 ? PictureKind::Intra : PictureKind::Inter;
    case Syntax::Wmv9: {
        // A sample of a byte or less is a skipped picture: a repeat.
        if (sample.size() <= 1) return PictureKind::Unknown;
        if ((m_bInterpolation && !bits.Skip(1)) || !bits.Skip(2) || (m_bRangeReduction && !bits.Skip(1)))
            return PictureKind::Unknown;
        // '1' predicted; without B-frames '0' intra; with them '01' intra,
        // '00' bidirectional (or its intra variant, which is not a key).
        if (!bits.Read(1, v)) return PictureKind::Unknown;
        if (v == 1) return PictureKind::Inter;
        if (!m_bBFrames) return PictureKind::Intra;
        if (!bits.Read(1, v)) return PictureKind::Unknown;
        return v == 1 ? PictureKind::Intra : PictureKind::Inter;
    }
    }
    return PictureKind::Unknown;
}

}  // namespace rk::base
