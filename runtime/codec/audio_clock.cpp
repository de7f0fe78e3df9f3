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

REFERENCE_TIME AudioClock::Expected() const { return base_ + ToTime(samples_, rate_); }

void AudioClock::Stamp(Frame& frame) {
    frame.start = Expected();
    samples_ += static_cast<long long>(frame.samples);
    frame.stop = Expected();
    frame.keyFrame = true;
}

void AudioClock::Add(Frame&& frame, std::optional<REFERENCE_TIME> time, std::deque<Frame>& ready) {
    if (anchoring_) {
        if (held_.empty()) {
            base_ = time.value_or(0);
            samples_ = 0;
            valid_ = true;
            heldSamples_ = static_cast<long long>(frame.samples);
            held_.push_back(std::move(frame));
            return;
        }
        if (!time && held_.size() < kMaxHeld) {
            heldSamples_ += static_cast<long long>(frame.samples);
            held_.push_back(std::move(frame));
            return;
        }
        if (time) {
            const REFERENCE_TIME late = *time - (base_ + ToTime(heldSamples_, rate_));
            if (late > kResyncTolerance && late <= kMaxStartShift) base_ += late;
        }
        Release(ready);
    }
    if (time && (!valid_ || std::llabs(*time - Expected()) > kResyncTolerance)) {
        base_ = *time;
        samples_ = 0;
        valid_ = true;
    }
    if (!valid_) {
        base_ = 0;
        samples_ = 0;
        valid_ = true;
    }
    Stamp(frame);
    ready.push_back(std::move(frame));
}

void AudioClock::Release(std::deque<Frame>& ready) {
    anchoring_ = false;
    for (Frame& f : held_) {
        Stamp(f);
        ready.push_back(std::move(f));
    }
    held_.clear();
    heldSamples_ = 0;
}

void AudioClock::Reset() {
    base_ = 0;
    samples_ = 0;
    valid_ = false;
    anchoring_ = true;
    held_.clear();
    heldSamples_ = 0;
}

}  // namespace rk::codec
