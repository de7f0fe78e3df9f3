// Internal: times of decoded audio. Frames are stamped sample by sample from
// the codec's times, restarting only at a real gap, so that millisecond
// container times do not jitter the sound.
//
// At the start (and after Reset) the first frames are held until a second
// timed frame shows where they belong: decoders that swallow their first
// blocks stamp the first output with the time of an earlier block, and a
// sample with several blocks then starts too early by the swallowed part.
#pragma once

#include <deque>
#include <optional>

#include "runtime/codec/sample.h"

namespace rk::codec {

class AudioClock {
public:
    explicit AudioClock(DWORD rate) : m_rate(rate) {}

    // A decoded frame (data and samples set) and the codec's time for it, if
    // any; stamped frames ready for delivery go to the back of `ready`.
    void Add(Frame&& frame, std::optional<REFERENCE_TIME> time, std::deque<Frame>& ready);
    // At the end of the stream: hands over whatever is held.
    void Release(std::deque<Frame>& ready);
    void Reset();

private:
    REFERENCE_TIME Expected() const;
    void Stamp(Frame& frame);

    DWORD m_rate;
    REFERENCE_TIME m_base = 0;  // time of the first sample since the last restart
    long long m_samples = 0;    // samples stamped since then
    bool m_valid = false;
    bool m_anchoring = true;
    std::deque<Frame> m_held;
    long long m_heldSamples = 0;
};

}  // namespace rk::codec
