// Which sample times a reader takes for real: a damaged time stamp far
// ahead would otherwise keep an application that walks a user clock to
// every sample (a second at a time) stepping for ages. Used by the
// reader's thread only.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace rk::wmf {

class SampleTimes {
public:
    // From a start: no sample read yet. `cnsDuration` is the file's
    // declared length, 0 when unknown (100-ns units throughout).
    void Reset(QWORD cnsDuration);
    void Restart() { m_bHaveTime = false; }

    bool HaveTime() const { return m_bHaveTime; }
    // Whether `t` can be a sample's time: a first sample within a day, a
    // later one at most the declared length (plus slack) after the first
    // and at most an hour after the latest.
    bool Plausible(QWORD t) const;
    // A plausible time was read.
    void Take(QWORD t);
    // A later sample with an implausible time was dropped; true while such
    // drops are still worth a note in the log.
    bool NoteDropped() { return m_dropped++ < kMaxNotes; }

private:
    static constexpr QWORD kMaxStart = 86400ull * 10000000;
    static constexpr QWORD kTimeSlack = 60ull * 10000000;
    static constexpr QWORD kMaxGap = 3600ull * 10000000;
    static constexpr int kMaxNotes = 8;

    QWORD m_cnsDuration = 0;
    bool m_bHaveTime = false;
    QWORD m_cnsFirst = 0;
    QWORD m_cnsLast = 0;  // the latest time read so far
    int m_dropped = 0;
};

}  // namespace rk::wmf
