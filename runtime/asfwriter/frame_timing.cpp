#include "runtime/asfwriter/frame_timing.h"

#include <algorithm>

namespace rk::asfwriter {

// The first slot that a picture starting at t may show in: the first slot
// n with t < n frames + half a frame (a tie goes to the earlier picture).
long long FrameTiming::FirstSlotFrom(REFERENCE_TIME t) const {
    const REFERENCE_TIME late = t - m_frame / 2;
    if (late < 0) return 0;
    return late / m_frame + 1;
}

FrameTiming::Slots FrameTiming::Until(REFERENCE_TIME start) {
    const long long end = FirstSlotFrom(start);
    Slots s{m_next, std::max<long long>(end - m_next, 0)};
    m_next += s.count;
    return s;
}

FrameTiming::Slots FrameTiming::Last(REFERENCE_TIME stop) {
    long long end = FirstSlotFrom(stop);
    if (m_next == 0) end = std::max<long long>(end, 1);
    Slots s{m_next, std::max<long long>(end - m_next, 0)};
    m_next += s.count;
    return s;
}

}  // namespace rk::asfwriter
