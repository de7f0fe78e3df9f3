// Lengths of audio objects that state no duration, from their format's
// WAVEFORMATEX and the stream's spacing.
#include <gtest/gtest.h>

#include <cstdint>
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
    Le(b, tag, 2);
    Le(b, 0x0000, 2);
    Le(b, 0x0010, 2);
    for (std::uint8_t x : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) b.push_back(x);
    return b;
}

std::int64_t Samples(std::int64_t n, std::int64_t rate) { return n * 10000000 / rate; }

struct Case {
    const char* name;
    Bytes format;
    std::size_t bytes;
    std::int64_t spacing;  // 100-ns units
    std::int64_t expected;
};

TEST(AsfAudioTiming, ObjectsWithoutADurationLastAsLongAsTheirFormatSays) {
    const Case cases[] = {
        {"PCM: its blocks", Wave(0x0001, 44100, 176400, 4), 17640, 0, 1000000},
        {"PCM in a WAVEFORMATEXTENSIBLE", Wave(0xFFFE, 48000, 192000, 4, ExtensibleExtra(0x0001)), 4800, 0, 250000},
        {"PCM: the spacing does not matter", Wave(0x0001, 44100, 176400, 4), 17640, 5000000, 1000000},
        {"WMA 2 as ffmpeg writes it: one frame per block", Wave(0x0161, 44100, 16000, 743, Wma2Extra(0, 1)), 743, 0,
         Samples(2048, 44100)},
        {"WMA 2: blocks of stated samples", Wave(0x0161, 44100, 16000, 5945, Wma2Extra(16384, 0x000F)), 2 * 5945, 0,
         Samples(32768, 44100)},
        {"WMA 2 at 22.05 kHz: 1024-sample frames", Wave(0x0161, 22050, 4000, 743, Wma2Extra(0, 1)), 743, 0,
         Samples(1024, 22050)},
        {"WMA 2 at 16 kHz: 512-sample frames", Wave(0x0161, 16000, 4000, 256, Wma2Extra(0, 1)), 256, 0,
         Samples(512, 16000)},
        {"WMA 2 with a bit reservoir and no samples per block: the byte rate",
         Wave(0x0161, 44100, 16000, 743, Wma2Extra(0, 3)), 800, 0, 500000},
        {"WMA 1 at 32 kHz: 1024-sample frames", Wave(0x0160, 32000, 6000, 384, Wma1Extra(0, 1)), 384, 0,
         Samples(1024, 32000)},
        {"WMA 2 at 32 kHz: 2048-sample frames", Wave(0x0161, 32000, 6000, 384, Wma2Extra(0, 1)), 384, 0,
         Samples(2048, 32000)},
        {"WMA Lossless: one frame, whatever the nominal rate", Wave(0x0163, 44100, 400000, 13375, ProExtra(0)), 3000,
         0, Samples(2048, 44100)},
        {"WMA Lossless: the spacing when longer", Wave(0x0163, 44100, 400000, 13375, ProExtra(0)), 3000, 1390000,
         1390000},
        {"WMA Pro at 96 kHz, half frames", Wave(0x0162, 96000, 24000, 4096, ProExtra(0x4)), 4096, 0,
         Samples(2048, 96000)},
        {"WMA Pro at 44.1 kHz, double frames", Wave(0x0162, 44100, 24000, 4096, ProExtra(0x2)), 4096, 0,
         Samples(4096, 44100)},
        {"another codec: the byte rate", Wave(0x0055, 44100, 16000, 1, {}), 400, 260000, 250000},
        {"another codec without a byte rate: the spacing", Wave(0x0055, 44100, 0, 1, {}), 400, 260000, 260000},
        {"no format at all: the spacing", Bytes{0x01, 0x00}, 400, 260000, 260000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::asf::AudioTiming(c.format).DurationOf(c.bytes, c.spacing), c.expected) << c.name;
}

}  // namespace
