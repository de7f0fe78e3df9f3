// How long an audio object lasts when the file states no duration for it:
// from the frames that the codec's own framing puts in its payload where
// that can be read, else from the constant sizes of PCM blocks, else from
// the stream's own spacing between objects or its byte rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rk::asf {

class AudioTiming {
public:
    // From the stream's WAVEFORMATEX (with its extra data); a block too short
    // for one gives a timing that knows nothing.
    explicit AudioTiming(const std::vector<std::uint8_t>& waveFormat);
    AudioTiming() = default;

    struct Length {
        std::int64_t duration = 0;  // 100-ns units; 0 when nothing tells
        // Neither the payload nor fixed-size blocks gave it: a guess that
        // the file's own stated end may cut short.
        bool bGuessed = false;
        // Counted frames that the codec may trim at the stream's end (and
        // shift by its delay): a stated end up to this much earlier is
        // believed.
        std::int64_t trimmable = 0;
    };
    // For an object holding `bytes` bytes at pData; `spacing` is the step
    // from the stream's previous object to this one (0 when unknown).
    Length DurationOf(const std::uint8_t* pData, std::size_t bytes, std::int64_t spacing) const;

private:
    enum class Kind {
        Unknown,         // the nominal byte rate, else the spacing
        Pcm,             // every block one sample per channel
        WmaBlocks,       // WMA 1/2 without the bit reservoir: one frame per block
        WmaSuperframes,  // WMA 1/2 with it: each block says how many frames end in it
        WmaProFrames,    // WMA Pro with length-prefixed frames, walked block by block
        AtLeastFrame     // frames that cannot be counted: one frame or the spacing
    };
    std::int64_t Samples(std::uint64_t samples) const;
    // Frames the payload completes; 0 when it cannot tell.
    std::uint64_t Frames(const std::uint8_t* pData, std::size_t bytes) const;
    std::uint64_t ProFramesInBlock(const std::uint8_t* pBlock, std::size_t bytes) const;

    Kind m_kind = Kind::Unknown;
    std::uint32_t m_rate = 0;
    std::uint32_t m_avgBytesPerSec = 0;
    std::uint16_t m_blockAlign = 0;
    std::uint32_t m_frameSamples = 0;  // samples per codec frame
    unsigned m_frameSizeBits = 0;      // WMA Pro: the bits of a frame's length field
};

}  // namespace rk::asf
