// How long an audio object lasts when the file states no duration for it:
// from what its format says about the samples in it, else from the
// stream's own spacing between objects.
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

    // 100-ns units for an object of `bytes` bytes; `spacing` is the step from
    // the stream's previous object to this one (0 when unknown). 0 when
    // neither the format nor the spacing tells.
    std::int64_t DurationOf(std::size_t bytes, std::int64_t spacing) const;

private:
    enum class Kind {
        Unknown,     // the nominal byte rate, else the spacing
        Pcm,         // every block one sample per channel
        Blocks,      // a fixed count of samples per block
        AtLeastFrame // blocks of varying content: one frame or the spacing
    };
    std::int64_t Samples(std::uint64_t samples) const;

    Kind m_kind = Kind::Unknown;
    std::uint32_t m_rate = 0;
    std::uint32_t m_avgBytesPerSec = 0;
    std::uint16_t m_blockAlign = 0;
    std::uint32_t m_samplesPerBlock = 0;  // Blocks: per block; AtLeastFrame: per frame
};

}  // namespace rk::asf
