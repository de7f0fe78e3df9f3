// PCM layouts as wave formats describe them; plain data, used on both sides
// of the codec module (module.h).
#include <cstring>
#include <span>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/media_type.h"

namespace rk::codec {
namespace {

constexpr WORD kWaveFormatExtensible = 0xFFFE;
constexpr DWORD kMaxPcmRate = 768000;

bool ValidRate(DWORD rate) { return rate >= 1 && rate <= kMaxPcmRate; }
bool ValidChannels(WORD ch) { return ch >= 1 && ch <= 8; }

}  // namespace

// Integer samples may have 8, 16, 24 or 32 bits and float samples 32 or 64, so 64-bit integer and
// 16-bit float are refused.
bool ValidPcmLayout(const PcmLayout& l) {
    if (!ValidRate(l.rate) || !ValidChannels(l.channels)) return false;
    if (l.isFloat) return l.bits == 32 || l.bits == 64;
    return l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32;
}

// `layout` is written only on success; on false the caller's value is untouched.
bool PcmLayoutOf(const MediaType& type, PcmLayout& layout) {
    auto wfx = type.Wave();
    if (!type.IsAudio() || !wfx) return false;
    PcmLayout l;
    l.rate = wfx->nSamplesPerSec;
    l.channels = wfx->nChannels;
    l.bits = wfx->wBitsPerSample;
    if (wfx->wFormatTag == WAVE_FORMAT_PCM || wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        l.isFloat = wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    } else if (wfx->wFormatTag == kWaveFormatExtensible) {
        // After WAVEFORMATEX: valid bits (2 bytes), channel mask (4), sub-format GUID (16).
        std::span<const BYTE> extra = type.Extra();
        // 22 = 2 + 4 + 16. The header must declare that many bytes and the block must really hold
        // them, since Extra() clamps to the block.
        if (wfx->cbSize < 22 || extra.size() < 22) return false;
        GUID sub{};
        // memcpy, because these offsets into a byte block promise no alignment. The valid bits at
        // offset 0 are not read; wBitsPerSample decides.
        std::memcpy(&l.channelMask, extra.data() + 2, sizeof l.channelMask);
        std::memcpy(&sub, extra.data() + 6, sizeof sub);
        if (sub == MEDIASUBTYPE_IEEE_FLOAT)
            l.isFloat = true;
        else if (sub != MEDIASUBTYPE_PCM)
            return false;
    } else {
        return false;
    }
    // The validity check comes first, so bits is a multiple of 8 here: 24-bit stereo needs
    // nBlockAlign 24 / 8 * 2 = 6.
    if (!ValidPcmLayout(l) || wfx->nBlockAlign != l.bits / 8 * l.channels) return false;
    layout = l;
    return true;
}

// Stricter than PcmLayoutOf: 16-bit PCM described by the extensible tag returns false.
bool IsPcm16(const MediaType& type) {
    auto wfx = type.Wave();
    PcmLayout l;
    return type.subtype == MEDIASUBTYPE_PCM && wfx && wfx->wFormatTag == WAVE_FORMAT_PCM && PcmLayoutOf(type, l) &&
           l.bits == 16;
}

}  // namespace rk::codec
