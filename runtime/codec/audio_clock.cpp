#include "runtime/codec/audio_clock.h"

#include <cstdlib>

namespace rk::codec {
namespace {

// Farther than this from where the previous frame ended is a real gap.
constexpr REFERENCE_TIME kResyncTolerance = 200000;  // 20 ms
// A held start is moved later by at most this much (a few swallowed blocks).
constexpr REFERENCE_TIME kMaxStartShift = 2500000;  // 250 ms
// Frames held while waiting for a second timed one.
constexpr size_t kMaxHeld = 8;

REFERENCE_TIME ToTime(long long samples, DWORD rate) {
    // 128-bit free: samples * 1e7 stays below 2^63 for over 29 years at 1 MHz.
    return samples * 10000000 / rate;
}

}  // namespace

REFERENCE_TIME AudioClock::Expected() const { return m_base + ToTime(m_samples, m_rate); }

void AudioClock::Stamp(Frame& frame) {
    frame.start = Expected();
    m_samples += static_cast<long long>(frame.samples);
    frame.stop = Expected();
    frame.keyFrame = true;
}

void AudioClock::Add(Frame&& frame, std::optional<REFERENCE_TIME> time, std::deque<Frame>& ready) {
    if (m_anchoring) {
        if (m_held.empty()) {
            m_base = time.value_or(0);
            m_samples = 0;
            m_valid = true;
            m_heldSamples = static_cast<long long>(frame.samples);
            m_held.push_back(std::move(frame));
            return;
        }
        if (!time && m_held.size() < kMaxHeld) {
            m_heldSamples += static_cast<long long>(frame.samples);
            m_held.push_back(std::move(frame));
            return;
        }
        if (time) {
            const REFERENCE_TIME late = *time - (m_base + ToTime(m_heldSamples, m_rate));
            if (late > kResyncTolerance && late <= kMaxStartShift) m_base += late;
        }
        Release(ready);
    }
    if (time && (!m_valid || std::llabs(*time - Expected()) > kResyncTolerance)) {
        m_base = *time;
        m_samples = 0;
        m_valid = true;
    }
    if (!m_valid) {
        m_base = 0;
        m_samples = 0;
        m_valid = true;
    }
    Stamp(frame);
    ready.push_back(std::move(frame));
}

void AudioClock::Release(std::deque<Frame>& ready) {
    m_anchoring = false;
    for (Frame& f : m_held) {
        Stamp(f);
        ready.push_back(std::move(f));
    }
    m_held.clear();
    m_heldSamples = 0;
}

void AudioClock::Reset() {
    m_base = 0;
    m_samples = 0;
    m_valid = false;
    m_anchoring = true;
    m_held.clear();
    m_heldSamples = 0;
}

}  // namespace rk::codec
