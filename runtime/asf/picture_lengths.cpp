#include "runtime/asf/picture_lengths.h"

namespace rk::asf {

QWORD PictureLengths::DurationOf(WORD stream, QWORD time, QWORD frameTime) {
    constexpr QWORD kMillisecond = 10000;
    // A frame time beyond this is damage, not a picture's length.
    constexpr QWORD kMaxFrameTime = 10ull * 10000000;
    Seen& s = m_seen[stream];
    if (s.count == 0) s.first = time;
    QWORD step = frameTime;
    if (step == 0 && s.count > 0 && time > s.first) step = (time - s.first) / s.count;
    ++s.count;
    if (step == 0 || step > kMaxFrameTime) return 0;
    const QWORD end = (time + step) / kMillisecond * kMillisecond;
    return end > time ? end - time : 0;
}

}  // namespace rk::asf
