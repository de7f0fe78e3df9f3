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

class PcmRun {
public:
    PcmRun(DWORD rate, WORD channels, DeliverFn deliver, void* context, std::stop_token st)
        : m_rate(rate), m_frameBytes(2u * channels), m_chunk(std::max<DWORD>(rate / 10, 1)), m_deliver(deliver),
          m_context(context), m_st(st) {}

    // Samples placed so far (delivered or pending).
    long long Cursor() const { return m_sent + static_cast<long long>(m_pending.size() / m_frameBytes); }
    bool Stopped() const { return m_stopped || m_st.stop_requested(); }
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
    void Drain(bool all) {
        const size_t chunkBytes = static_cast<size_t>(m_chunk) * m_frameBytes;
        size_t at = 0;
        while (!Stopped() && (m_pending.size() - at >= chunkBytes || (all && m_pending.size() > at))) {
            size_t bytes = std::min(chunkBytes, m_pending.size() - at);
            long long samples = static_cast<long long>(bytes / m_frameBytes);
            std::vector<BYTE> data(m_pending.begin() + at, m_pending.begin() + at + bytes);
            REFERENCE_TIME start = m_sent * UNITS / m_rate;
            REFERENCE_TIME stop = (m_sent + samples) * UNITS / m_rate;
            if (m_deliver(m_context, std::move(data), start, stop) != base::Flow::Ok) m_stopped = true;
            m_sent += samples;
            at += bytes;
        }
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

// One clip's decoded sound in the group's rate and channels: the sound
// before the clip's media start cut off, the rest resampled where needed.
class ClipSound {
public:
    // A failure when the decoder's format is unusable or cannot be resampled.
    HRESULT Open(const codec::MediaType& decoded, DWORD rate, WORD channels, std::string& error) {
        auto wave = decoded.Wave();
        if (!wave || wave->nChannels == 0 || wave->nSamplesPerSec == 0) {
            error = "the decoder gives no usable sound format";
            return VFW_E_INVALIDMEDIATYPE;
        }
        m_rate = wave->nSamplesPerSec;
        m_frameBytes = 2u * wave->nChannels;
        if (m_rate == rate && wave->nChannels == channels) return S_OK;
        const HRESULT hr = codec::AudioConverter::Create(m_rate, wave->nChannels, rate, channels, m_converter);
        if (FAILED(hr)) error = "the sound cannot be resampled to the group's format";
        return hr;
    }
    // The part of `frame` from `mediaStart` on, in the group's format.
    HRESULT Convert(const codec::Frame& frame, REFERENCE_TIME mediaStart, const BYTE*& pcm, size_t& bytes,
                    std::string& error) {
        size_t skip = 0;
        if (frame.start < mediaStart) {
            const long long drop = (mediaStart - frame.start) * m_rate / UNITS;
            skip = std::min(frame.data.size(), static_cast<size_t>(drop) * m_frameBytes);
        }
        pcm = frame.data.data() + skip;
        bytes = frame.data.size() - skip;
        if (!m_converter) return S_OK;
        m_converted.clear();
        const HRESULT hr = m_converter->Convert(pcm, bytes, m_converted);
        if (FAILED(hr)) {
            error = m_converter->LastError();
            return hr;
        }
        pcm = m_converted.data();
        bytes = m_converted.size();
        return S_OK;
    }
    // What the resampler still holds, placed after the last frame.
    void Flush(PcmRun& run, long long limit) {
        if (!m_converter) return;
        m_converted.clear();
        if (SUCCEEDED(m_converter->Flush(m_converted))) run.Append(m_converted.data(), m_converted.size(), limit);
    }

private:
    DWORD m_rate = 0;
    size_t m_frameBytes = 0;
    std::unique_ptr<codec::AudioConverter> m_converter;
    std::vector<BYTE> m_converted;
};

// Whether a clip's failure fails the group: its file cannot be read at all,
// changed under the run, or the machine is out of memory.
bool FailsTheGroup(const DecodeAhead& decoded, HRESULT hr, bool bOpening) {
    return FileChanged(hr) || OutOfResources(hr) || (bOpening && decoded.StreamName().empty());
}

// Places one clip's sound from its start to its stop: silence where it has
// none. One clip's trouble stays in its own part, which is silent.
HRESULT PlaceClip(const Clip& c, DecodeAhead& decoded, PcmRun& run, DWORD rate, WORD channels, std::string& error) {
    const long long s0 = run.SampleAt(c.start);
    const long long s1 = std::max(run.SampleAt(c.stop), s0);
    if (run.Cursor() < s0) run.Silence(s0 - run.Cursor());

    Failure failure;
    base::Flow flow = decoded.OpenNext(failure);
    if (flow == base::Flow::Stopped || flow == base::Flow::End) return S_OK;
    if (flow == base::Flow::Failed && FailsTheGroup(decoded, failure.hr, true)) {
        error = c.path + ": " + failure.error;
        return failure.hr;
    }
    if (flow == base::Flow::Failed) {
        NoteClip(c, decoded, "cannot be decoded (" + failure.error + "); its part is silent",
                 "cannot be decoded; its part is silent");
        if (run.Cursor() < s1) run.Silence(s1 - run.Cursor());
        return S_OK;
    }
    ClipSound sound;
    HRESULT hr = sound.Open(decoded.OutputType(), rate, channels, error);
    if (FAILED(hr)) {
        error = c.path + ": " + error;
        return hr;
    }
    bool first = true;
    codec::Frame frame;
    while (run.Cursor() < s1 && !run.Stopped() && (flow = decoded.Next(frame, failure)) == base::Flow::Ok) {
        // Sound that starts late keeps its distance from the picture.
        if (first && frame.start > c.mediaStart)
            run.Silence(std::min(run.SampleAt(frame.start - c.mediaStart), s1 - run.Cursor()));
        first = false;
        const BYTE* pcm = nullptr;
        size_t bytes = 0;
        hr = sound.Convert(frame, c.mediaStart, pcm, bytes, error);
        if (FAILED(hr)) {
            error = c.path + ": " + error;
            return hr;
        }
        run.Append(pcm, bytes, s1 - run.Cursor());
    }
    if (flow == base::Flow::Failed && FailsTheGroup(decoded, failure.hr, false)) {
        error = c.path + ": " + failure.error;
        return failure.hr;
    }
    if (flow == base::Flow::Failed)
        NoteClip(c, decoded, "decoding failed (" + failure.error + "); the rest of its part is silent",
                 first ? "cannot be decoded; its part is silent" : "stopped decoding; the rest of its part is silent");
    if (run.Cursor() < s1 && !run.Stopped()) sound.Flush(run, s1 - run.Cursor());
    NoteRejected(c, decoded);
    if (first && s1 > s0 && flow != base::Flow::Failed && !run.Stopped() && !ContributedNothing(c.path))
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
    std::vector<std::string> paths = ClipPaths(plan);
    // Sound decodes fast: one run per clip, the next clip's decoded while
    // this one plays; about 5 s of sound ahead at 48 kHz stereo.
    AheadLimits limits;
    limits.runs = 2;
    limits.frameBytes = 1u << 20;
    limits.packetBytes = 256u << 10;  // about 16 s of sound: the picture group reads no further behind
    const size_t clips = paths.size();
    DecodeAhead decoded(clips, FileClips(std::move(paths), MEDIATYPE_Audio, nullptr, plan.reads), limits, st);
    for (const Clip& c : plan.clips) {
        if (run.Stopped()) return S_OK;
        HRESULT hr = PlaceClip(c, decoded, run, wave->nSamplesPerSec, wave->nChannels, error);
        if (FAILED(hr)) return hr;
    }
    const long long total = run.SampleAt(plan.end);
    if (run.Cursor() < total) run.Silence(total - run.Cursor());
    run.Finish();
    return S_OK;
}

}  // namespace rk::des
