/*
 * Judges a time against the first and latest ones taken since the last reset, so Plausible has to
 * be asked before Take records the time.
 */
#include "runtime/wmf/sample_times.h"

#include <algorithm>

namespace rk::wmf {

void SampleTimes::Reset(QWORD cnsDuration) {
    m_cnsDuration = cnsDuration;
    m_bHaveTime = false;
}

bool SampleTimes::Plausible(QWORD t) const {
    if (!m_bHaveTime) return t <= kMaxStart;
    // With a declared 100 s and a first sample at 5 s, times past 165 s are refused.
    if (m_cnsDuration && t > m_cnsFirst + m_cnsDuration + kTimeSlack) return false;
    return t <= m_cnsLast + kMaxGap;
}

void SampleTimes::Take(QWORD t) {
    if (!m_bHaveTime) m_cnsFirst = m_cnsLast = t;
    m_bHaveTime = true;
    m_cnsLast = std::max(m_cnsLast, t);
}

}  // namespace rk::wmf
