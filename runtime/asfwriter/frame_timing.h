// Puts pictures that carry their own times onto a constant frame rate:
// frame slot n, at n frame times, shows the latest picture that starts no
// later than half a frame after it (so times rounded to milliseconds still
// meet their slot); the first picture also stands for the slots before it.
// A picture that no slot shows is dropped, one that several slots show is
// repeated. Each picture is judged when the next one arrives (its end is
// the next one's start), the last at the end of the stream.
#pragma once

#include "platform/types.h"

namespace rk::asfwriter {

class FrameTiming {
public:
    explicit FrameTiming(REFERENCE_TIME frame) : m_frame(frame > 0 ? frame : 1) {}

    // Slots [first, first + count) show a picture; count 0: it is dropped.
    struct Slots {
        long long first = 0;
        long long count = 0;
    };

    // The previous picture's slots, now that the next starts at `start`.
    Slots Until(REFERENCE_TIME start);
    // The last picture's slots when it is shown until `stop`: at least one
    // slot when no picture has been shown yet, so a stream is never empty.
    Slots Last(REFERENCE_TIME stop);

    REFERENCE_TIME SlotTime(long long n) const { return n * m_frame; }
    REFERENCE_TIME Frame() const { return m_frame; }

private:
    long long FirstSlotFrom(REFERENCE_TIME t) const;

    REFERENCE_TIME m_frame;
    long long m_next = 0;  // the first slot not yet given a picture
};

}  // namespace rk::asfwriter
