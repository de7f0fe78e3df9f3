// Lengths for pictures whose file states none, so that the application
// learns where a stream's last picture ends: the stream's frame time where
// its header gives one, else the average spacing of its pictures so far.
// Ends are rounded down to the millisecond that ASF times are kept in, so
// that a picture ending on a whole second does not reach past it.
#pragma once

#include <map>

#include "platform/types.h"

namespace rk::asf {

class PictureLengths {
public:
    void Reset() { m_seen.clear(); }
    // 100-ns units; 0 when nothing tells (the stream's first picture
    // without a frame time).
    QWORD DurationOf(WORD stream, QWORD time, QWORD frameTime);

private:
    struct Seen {
        QWORD first = 0;
        QWORD count = 0;
    };
    std::map<WORD, Seen> m_seen;
};

}  // namespace rk::asf
