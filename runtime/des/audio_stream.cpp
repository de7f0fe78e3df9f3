// The audio group's producer: one continuous run of 16-bit PCM at the
// group's rate and channels. Each clip's sound is resampled and placed at
// its timeline start, cut or padded with silence to its stop; gaps are
// silent. Positions are counted in samples, so nothing drifts.
#include <algorithm>
#include <memory>

#include "runtime/codec/audio_converter.h"
#include "runtime/des/clip_notes.h"
#include "runtime/des/decode_ahead.h"
#include "runtime/des/group_source.h"

namespace rk::des {

namespace {

// Collects PCM in m_pending and delivers it in chunks of a tenth of a second, 4800 samples at 48
// kHz. Cursor counts delivered and pending samples together, so callers can place sound without
// knowing where the chunk borders fall.
class PcmRun {
public:
    PcmRun(DWORD rate, WORD channels, DeliverFn deliver, void* context, std::stop_token st)
        : m_rate(rate), m_frameBytes(2u * channels), m_chunk(std::max<DWORD>(rate / 10, 1)), m_deliver(deliver),
          m_context(context), m_st(st) {}

    long long Rate() const { return m_rate; }
    // Samples placed so far (delivered or pending).
    long long Cursor() const { return m_sent + static_cast<long long>(m_pending.size() / m_frameBytes); }
    bool Stopped() const { return m_stopped || m_st.stop_requested(); }
    // Rounds down to a whole sample, and times before zero give 0. At 48 kHz, 333333 units (one
    // frame at 30 fps) come to 1599 samples.
    long long SampleAt(REFERENCE_TIME t) const { return t <= 0 ? 0 : t * m_rate / UNITS; }

    // Appends at most `limit` samples of pcm; returns the samples taken.
    long long Append(const BYTE* pcm, size_t bytes, long long limit) {
        // An incomplete sample group at the end of the data is dropped, which keeps m_pending
        // aligned to whole groups.
        long long samples = std::min<long long>(static_cast<long long>(bytes / m_frameBytes), limit);
        if (samples <= 0) return 0;
        m_pending.insert(m_pending.end(), pcm, pcm + samples * m_frameBytes);
        Drain(false);
        return samples;
    }
    void Silence(long long samples) {
        while (samples > 0 && !Stopped()) {
            // Long gaps are filled chunk by chunk, so memory stays small and a stop request is
            // noticed between chunks.
            long long n = std::min<long long>(samples, m_chunk);
            m_pending.resize(m_pending.size() + n * m_frameBytes, 0);
            samples -= n;
            Drain(false);
        }
    }
    void Finish() { Drain(true); }

private:
    // Sends full chunks and keeps the remainder for later; with `all` set the short tail goes out
    // too. Once stopped it delivers nothing more.
    void Drain(bool all) {
        const size_t chunkBytes = static_cast<size_t>(m_chunk) * m_frameBytes;
        size_t at = 0;
        while (!Stopped() && (m_pending.size() - at >= chunkBytes || (all && m_pending.size() > at))) {
            size_t bytes = std::min(chunkBytes, m_pending.size() - at);
            long long samples = static_cast<long long>(bytes / m_frameBytes);
            std::vector<BYTE> data(m_pending.begin() + at, m_pending.begin() + at + bytes);
            // Both times come from the running sample count and not from adding up durations, so
            // each chunk starts exactly where the one before stopped and rounding does not build
            // up.
            REFERENCE_TIME start = m_sent * UNITS / m_rate;
            REFERENCE_TIME stop = (m_sent + samples) * UNITS / m_rate;
            if (!m_deliver(m_context, std::move(data), start, stop)) m_stopped = true;
            m_sent += samples;
            at += bytes;
        }
        // Sent bytes are removed once after the loop, which avoids moving the remainder for every
        // chunk.
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::min(at, m_pending.size()));
    }

    long long m_rate;
    size_t m_frameBytes;
    DWORD m_chunk;
    DeliverFn m_deliver;
    void* m_context;
    std::stop_token m_st;
    std::vector<BYTE> m_pending;
    long long m_sent = 0;
    bool m_stopped = false;
};

// Brings the run from wherever it stands to the clip's stop: silence up to the start, then decoded
// sound, then silence for what is missing. Unless the run is stopped or an error is returned, the
// cursor ends at s1 or beyond.
HRESULT PlaceClip(const Clip& c, DecodeAhead& decoded, PcmRun& run, DWORD rate, WORD channels, std::string& error) {
    const long long s0 = run.SampleAt(c.start);
    // A clip whose stop lies before its start gets zero length instead of a negative one.
    const long long s1 = std::max(run.SampleAt(c.stop), s0);
    if (run.Cursor() < s0) run.Silence(s0 - run.Cursor());

    std::string why;
    // Called once for each clip, even one of zero length, because the decoder's runs follow the
    // order of the plan's clips.
    HRESULT hr = decoded.OpenNext(why);
    if (hr == S_FALSE) return S_OK;  // stopped
    // With no stream name, a changed file or exhausted resources the whole group fails. Other open
    // errors cost only this clip's sound.
    if (FAILED(hr) && (decoded.StreamName().empty() || FileChanged(hr) || OutOfResources(hr))) {  // the file cannot be read at all
        error = c.path + ": " + why;
        return hr;
    }
    if (FAILED(hr)) {
        // One clip's trouble stays in its own part, which is silent.
        NoteClip(c, decoded, "cannot be decoded (" + why + "); its part is silent",
                 "cannot be decoded; its part is silent");
        if (run.Cursor() < s1) run.Silence(s1 - run.Cursor());
        return S_OK;
    }
    auto wave = decoded.OutputType().Wave();
    if (!wave || wave->nChannels == 0 || wave->nSamplesPerSec == 0) {
        error = c.path + ": the decoder gives no usable sound format";
        return VFW_E_INVALIDMEDIATYPE;
    }
    const DWORD inRate = wave->nSamplesPerSec;
    const size_t inFrameBytes = 2u * wave->nChannels;
    std::unique_ptr<codec::AudioConverter> converter;
    // Without a converter the decoded bytes go straight into the run.
    if (inRate != rate || wave->nChannels != channels) {
        hr = codec::AudioConverter::Create(inRate, wave->nChannels, rate, channels, converter);
        if (FAILED(hr)) {
            error = c.path + ": the sound cannot be resampled to the group's format";
            return hr;
        }
    }

    bool first = true;
    std::vector<BYTE> converted;
    codec::Frame frame;
    // The clip's stop ends the loop, so a source longer than its place on the timeline is cut
    // there.
    while (run.Cursor() < s1 && !run.Stopped()) {
        hr = decoded.Next(frame, why);
        if (FileChanged(hr) || OutOfResources(hr)) {
            error = c.path + ": " + why;
            return hr;
        }
        if (FAILED(hr)) {
            NoteClip(c, decoded, "decoding failed (" + why + "); the rest of its part is silent",
                     first ? "cannot be decoded; its part is silent"
                           : "stopped decoding; the rest of its part is silent");
            break;
        }
        // The source has run out; the code below fills the rest.
        if (hr == S_FALSE) break;
        size_t skip = 0;
        if (frame.start < c.mediaStart) {
            // Sound before the clip's media start is cut off.
            long long drop = (c.mediaStart - frame.start) * inRate / UNITS;
            // A frame that starts 100000 units early at 48 kHz stereo loses 480 samples, or 1920
            // bytes. The minimum covers a frame that lies wholly before the media start: all of it
            // is skipped.
            skip = std::min(frame.data.size(), static_cast<size_t>(drop) * inFrameBytes);
        } else if (first && frame.start > c.mediaStart) {
            // Sound that starts late keeps its distance from the picture.
            run.Silence(std::min(run.SampleAt(frame.start - c.mediaStart), s1 - run.Cursor()));
        }
        first = false;
        const BYTE* pcm = frame.data.data() + skip;
        size_t bytes = frame.data.size() - skip;
        if (converter) {
            converted.clear();
            hr = converter->Convert(pcm, bytes, converted);
            if (FAILED(hr)) {
                error = c.path + ": " + converter->LastError();
                return hr;
            }
            pcm = converted.data();
            bytes = converted.size();
        }
        run.Append(pcm, bytes, s1 - run.Cursor());
    }
    // The resampler can hold back the last few samples of its input, so they are fetched while the
    // clip still has room. If Flush fails, silence takes their place.
    if (converter && run.Cursor() < s1 && !run.Stopped()) {
        converted.clear();
        if (SUCCEEDED(converter->Flush(converted))) run.Append(converted.data(), converted.size(), s1 - run.Cursor());
    }
    NoteRejected(c, decoded);
    // No frame arrived, yet nothing failed: S_FALSE from the end of the stream also passes
    // SUCCEEDED. A decoding failure has been noted in the loop and is not reported twice.
    if (first && s1 > s0 && SUCCEEDED(hr) && !run.Stopped() && !ContributedNothing(c.path))
        NoteClip(c, decoded, "gives no sound; its part is silent", "gives no sound; its part is silent");
    if (run.Cursor() < s1) run.Silence(s1 - run.Cursor());
    return S_OK;
}

}  // namespace

HRESULT StreamAudio(const GroupPlan& plan, std::stop_token st, DeliverFn deliver, void* context, std::string& error) {
    auto wave = plan.type.Wave();
    if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != 16 || wave->nChannels == 0 ||
        wave->nChannels > 8 || wave->nSamplesPerSec == 0) {
        error = "the audio group's format is not 16-bit PCM";
        return VFW_E_INVALIDMEDIATYPE;
    }
    PcmRun run(wave->nSamplesPerSec, wave->nChannels, deliver, context, st);
    std::vector<std::string> paths;
    for (const Clip& c : plan.clips) paths.push_back(c.path);
    // Sound decodes fast: one run per clip, the next clip's decoded while
    // this one plays; about 5 s of sound ahead at 48 kHz stereo.
    AheadLimits limits;
    limits.runs = 2;
    limits.frameBytes = 1u << 20;
    limits.packetBytes = 1u << 20;
    // Taken before the call below, where paths is moved from and arguments have no fixed order of
    // evaluation.
    const size_t clips = paths.size();
    DecodeAhead decoded(clips, FileClips(std::move(paths), MEDIATYPE_Audio, nullptr), limits, st);
    for (const Clip& c : plan.clips) {
        // A stop is a normal end, so it returns S_OK and leaves pending samples undelivered.
        if (run.Stopped()) return S_OK;
        HRESULT hr = PlaceClip(c, decoded, run, wave->nSamplesPerSec, wave->nChannels, error);
        if (FAILED(hr)) return hr;
    }
    // The group may last longer than its final clip, so silence carries the sound to the plan's
    // end.
    const long long total = run.SampleAt(plan.end);
    if (run.Cursor() < total) run.Silence(total - run.Cursor());
    // Until now less than a full chunk may still be waiting; this sends it as a shorter last one.
    run.Finish();
    return S_OK;
}

}  // namespace rk::des
