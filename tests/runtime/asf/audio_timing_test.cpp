// Lengths of audio objects that state no duration, from their format's
// WAVEFORMATEX and the stream's spacing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "runtime/asf/audio_timing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le(Bytes& b, std::uint64_t v, int cb) {
    for (int i = 0; i < cb; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A WAVEFORMATEX with the given extra bytes (cbSize is their count).
Bytes Wave(std::uint16_t tag, std::uint32_t rate, std::uint32_t bytesPerSecond, std::uint16_t blockAlign,
           const Bytes& extra = {}) {
    Bytes b;
    Le(b, tag, 2);
    Le(b, 2, 2);  // channels
    Le(b, rate, 4);
    Le(b, bytesPerSecond, 4);
    Le(b, blockAlign, 2);
    Le(b, 16, 2);
    Le(b, extra.size(), 2);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// WMA 2: DWORD samples per block, WORD encode options, DWORD super block.
Bytes Wma2Extra(std::uint32_t samplesPerBlock, std::uint16_t options) {
    Bytes b;
    Le(b, samplesPerBlock, 4);
    Le(b, options, 2);
    Le(b, 0, 4);
    return b;
}

// WMA 1: WORD samples per block, WORD encode options.
Bytes Wma1Extra(std::uint16_t samplesPerBlock, std::uint16_t options) {
    Bytes b;
    Le(b, samplesPerBlock, 2);
    Le(b, options, 2);
    return b;
}

// WMA Pro and Lossless: WORD valid bits, DWORD channel mask, two DWORDs,
// WORD encode options, WORD reserved.
Bytes ProExtra(std::uint16_t options) {
    Bytes b;
    Le(b, 16, 2);
    Le(b, 3, 4);
    Le(b, 0, 8);
    Le(b, options, 2);
    Le(b, 0, 2);
    return b;
}

// WAVEFORMATEXTENSIBLE's extra data: valid bits, channel mask, then the
// subformat GUID, whose first two bytes are the format tag.
Bytes ExtensibleExtra(std::uint16_t tag) {
    Bytes b;
    Le(b, 16, 2);
    Le(b, 3, 4);
    Le(b, tag, 4);
    Le(b, 0x0000, 2);
    Le(b, 0x0010, 2);
    for (std::uint8_t x : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) b.push_back(x);
    return b;
}

std::int64_t Samples(std::int64_t n, std::int64_t rate) { return n * 10000000 / rate; }

// A payload of `blocks` blocks of `blockAlign` bytes whose first bytes are
// the given ones (the rest zero).
Bytes Payload(std::size_t bytes, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set = {}) {
    Bytes b(bytes, 0);
    for (const auto& [at, value] : set) b[at] = value;
    return b;
}

// A WMA Pro block of `cb` bytes with frame-length fields of `bits` bits:
// the bits that end the frame before, then frames of the given lengths
// (each counted with its own length field), the rest padding.
Bytes ProBlock(std::size_t cb, unsigned bits, std::uint32_t carried, std::initializer_list<std::uint32_t> frames) {
    Bytes b(cb, 0);
    std::size_t pos = 0;
    auto put = [&](std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++pos)
            if (pos < cb * 8 && ((v >> (n - 1 - i)) & 1)) b[pos >> 3] |= static_cast<std::uint8_t>(0x80 >> (pos & 7));
    };
    put(0x5, 4);  // sequence number
    put(0, 2);
    put(carried, bits);
    for (std::uint32_t i = 0; i < carried; ++i) put(1, 1);
    for (std::uint32_t f : frames) {
        put(f, bits);
        for (std::uint32_t i = bits; i < f; ++i) put(1, 1);
    }
    return b;
}

struct Case {
    const char* name;
    Bytes format;
    Bytes payload;
    std::int64_t spacing;  // 100-ns units
    std::int64_t expected;
    bool bGuessed;
};

TEST(AsfAudioTiming, ObjectsWithoutADurationLastAsLongAsTheFramesTheyHold) {
    // Windows encoders state 8704, 17408 or 34816 samples per block for
    // blocks that hold far fewer: the field is not used.
    const Case cases[] = {
        {"PCM: its blocks", Wave(0x0001, 44100, 176400, 4), Payload(17640), 0, 1000000, false},
        {"PCM in a WAVEFORMATEXTENSIBLE", Wave(0xFFFE, 48000, 192000, 4, ExtensibleExtra(0x0001)), Payload(4800), 0,
         250000, false},
        {"PCM: the spacing does not matter", Wave(0x0001, 44100, 176400, 4), Payload(17640), 5000000, 1000000, false},
        {"WMA 2 as ffmpeg writes it: one frame per block", Wave(0x0161, 44100, 16000, 743, Wma2Extra(0, 1)),
         Payload(743), 0, Samples(2048, 44100), false},
        {"WMA 2 without the bit reservoir: the stated samples per block are not used",
         Wave(0x0161, 8000, 1500, 96, Wma2Extra(8704, 1)), Payload(384), 0, Samples(4 * 512, 8000), false},
        {"WMA 2 without the bit reservoir: a block cut short holds no frame more",
         Wave(0x0161, 8000, 1500, 96, Wma2Extra(8704, 1)), Payload(178), 0, Samples(512, 8000), false},
        {"WMA 2 at 22.05 kHz: 1024-sample frames", Wave(0x0161, 22050, 4000, 743, Wma2Extra(0, 1)), Payload(743), 0,
         Samples(1024, 22050), false},
        {"WMA 2 at 16 kHz: 512-sample frames", Wave(0x0161, 16000, 4000, 256, Wma2Extra(0, 1)), Payload(256), 0,
         Samples(512, 16000), false},
        {"WMA 1 at 32 kHz: 1024-sample frames", Wave(0x0160, 32000, 6000, 384, Wma1Extra(0, 1)), Payload(384), 0,
         Samples(1024, 32000), false},
        {"WMA 2 at 32 kHz: 2048-sample frames", Wave(0x0161, 32000, 6000, 384, Wma2Extra(0, 1)), Payload(384), 0,
         Samples(2048, 32000), false},
        {"WMA 2 superframe: the frames its first byte states",
         Wave(0x0161, 44100, 16000, 5945, Wma2Extra(17408, 0x000F)), Payload(5945, {{0, 0x6A}}), 3000000,
         Samples(10 * 2048, 44100), false},
        {"WMA 2 superframes: two blocks in one object", Wave(0x0161, 16000, 1250, 400, Wma2Extra(8704, 0x000F)),
         Payload(800, {{0, 0x47}, {400, 0x51}}), 0, Samples(8 * 512, 16000), false},
        {"WMA 1 superframe", Wave(0x0160, 32000, 6000, 384, Wma1Extra(34816, 0x0003)), Payload(384, {{0, 0x13}}), 0,
         Samples(3 * 1024, 32000), false},
        {"WMA 2 superframe completing no frame lasts nothing", Wave(0x0161, 44100, 16000, 743, Wma2Extra(0, 3)),
         Payload(743, {{0, 0x90}}), 3000000, 0, false},
        {"WMA Pro: the frames that end in the block", Wave(0x0162, 44100, 12000, 4459, ProExtra(0x00E0)),
         ProBlock(4459, 16, 300, {9000, 9000, 9000}), 0, Samples(4 * 2048, 44100), false},
        {"WMA Pro: a frame running on into the next block is not counted",
         Wave(0x0162, 44100, 12000, 4459, ProExtra(0x00E0)), ProBlock(4459, 16, 0, {9000, 30000}), 0,
         Samples(1 * 2048, 44100), false},
        {"WMA Pro without length fields: one frame, or the spacing",
         Wave(0x0162, 44100, 12000, 4459, ProExtra(0x0000)), Payload(4459), 3700000, 3700000, true},
        {"WMA Lossless: one frame, whatever the nominal rate", Wave(0x0163, 44100, 400000, 13375, ProExtra(0)),
         Payload(3000), 0, Samples(2048, 44100), true},
        {"WMA Lossless: the spacing when longer", Wave(0x0163, 44100, 400000, 13375, ProExtra(0)), Payload(3000),
         1390000, 1390000, true},
        {"WMA Pro at 96 kHz, half frames", Wave(0x0162, 96000, 24000, 4096, ProExtra(0x4)), Payload(4096), 0,
         Samples(2048, 96000), true},
        {"WMA Pro at 44.1 kHz, double frames", Wave(0x0162, 44100, 24000, 4096, ProExtra(0x2)), Payload(4096), 0,
         Samples(4096, 44100), true},
        {"another codec: the byte rate", Wave(0x0055, 44100, 16000, 1, {}), Payload(400), 260000, 250000, false},
        {"another codec without a byte rate: the spacing", Wave(0x0055, 44100, 0, 1, {}), Payload(400), 260000,
         260000, true},
        {"no format at all: the spacing", Bytes{0x01, 0x00}, Payload(400), 260000, 260000, true},
    };
    for (const Case& c : cases) {
        const auto length = rk::asf::AudioTiming(c.format).DurationOf(c.payload.data(), c.payload.size(), c.spacing);
        EXPECT_EQ(length.duration, c.expected) << c.name;
        EXPECT_EQ(length.bGuessed, c.bGuessed) << c.name;
    }
}

}  // namespace
