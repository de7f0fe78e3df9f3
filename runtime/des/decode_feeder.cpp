// The feeder of decoding ahead: reads the clips' files in order and hands
// each clip's samples to runs, cut where a picture stands alone.
#include "runtime/des/decode_ahead.h"

namespace rk::des {

void DecodeAhead::Feed() {
    for (size_t i = 0; i < m_clipCount; ++i)
        if (!FeedClip(i)) return;
}

void DecodeAhead::FeedFailed(HRESULT hr, const std::string& error) {
    base::MutexLock lock(m_lock);
    for (ClipState& clip : m_clips) {
        if (clip.read) continue;
        clip.read = true;
        if (clip.settled) {
            clip.hrRead = hr;  // after the frames decoded so far
            clip.readError = error;
            continue;
        }
        clip.settled = true;
        clip.hr = hr;
        clip.error = error;
    }
    // The runs being fed fail once their samples are decoded.
    for (auto& run : m_runs) run->packets.Close(hr, error);
    m_changed.NotifyAll();
}

// Room for one more run of `clip`: false when the clip is no longer wanted
// (stopped, or the player moved past it).
bool DecodeAhead::WaitForRoom(base::MutexLock& lock, size_t clip) {
    while (!m_stopped && !Dropped(clip) && !(m_runs.size() < m_limits.runs && clip < m_next + m_limits.clipsAhead))
        lock.Wait(m_changed);
    return !m_stopped && !Dropped(clip);
}

bool DecodeAhead::WaitForRoom(size_t clip) {
    base::MutexLock lock(m_lock);
    return WaitForRoom(lock, clip);
}

bool DecodeAhead::StandsAlone(const codec::MediaType& compressed, const codec::Packet& sample) const {
    return m_source.standsAlone ? m_source.standsAlone(compressed, sample) : SampleStandsAlone(compressed, sample);
}

// Reads one clip's file and hands its samples to runs; false when nothing
// after this clip is wanted (stopped). A clip that cannot be opened fails
// where it is played, and the clips after it are read as ever.
bool DecodeAhead::FeedClip(size_t index) {
    if (!WaitForRoom(index)) {
        base::MutexLock lock(m_lock);
        return !m_stopped;
    }
    std::unique_ptr<SampleReader> reader;
    std::unique_ptr<codec::DecodeLoop> loop;
    bool bSpare = false, stopped = false;
    if (FAILED(OpenClip(index, reader, loop, bSpare, stopped))) return !stopped;
    FeedSamples(index, *reader, std::move(loop), bSpare);
    base::MutexLock lock(m_lock);
    m_clips[index].read = true;
    m_changed.NotifyAll();
    return !m_stopped;
}

// Opens the clip's file and a decoder for its stream, a spare one if any,
// and tells the player how it went.
HRESULT DecodeAhead::OpenClip(size_t index, std::unique_ptr<SampleReader>& reader,
                              std::unique_ptr<codec::DecodeLoop>& loop, bool& bSpare, bool& stopped) {
    std::string error;
    HRESULT hr = m_source.open(index, reader, error);
    if (SUCCEEDED(hr)) {
        loop = m_spare.Take(reader->StreamType());
        bSpare = loop != nullptr;
    }
    if (SUCCEEDED(hr) && !loop) hr = m_source.decoder(reader->StreamType(), loop, error);
    base::MutexLock lock(m_lock);
    stopped = m_stopped;
    ClipState& clip = m_clips[index];
    clip.settled = true;
    clip.hr = hr;
    clip.error = error;
    if (SUCCEEDED(hr)) clip.output = loop->Codec().OutputType();
    if (reader) clip.stream = reader->Name();
    clip.read = FAILED(hr);
    m_changed.NotifyAll();
    return hr;
}

// Hands the clip's samples to runs, starting a new run at a picture that
// stands alone once the run is long enough, until the clip ends, fails to
// be read, or is no longer wanted.
void DecodeAhead::FeedSamples(size_t index, SampleReader& reader, std::unique_ptr<codec::DecodeLoop> loop,
                              bool bSpare) {
    const codec::MediaType& type = reader.StreamType();
    // A decoder another run used serves a clip only when the clip begins
    // with a picture that stands alone: whatever the decoder kept could
    // show otherwise, and whether one is spare depends on thread timing.
    // Otherwise it goes back, and the run makes a decoder of its own.
    codec::Packet packet;
    HRESULT hrRead = reader.Read(packet);
    bool bReuse = true;
    if (bSpare && hrRead == S_OK && !StandsAlone(type, packet)) {
        m_spare.Put(type, std::move(loop));
        bReuse = false;
    }
    std::shared_ptr<DecodeRun> run = AddRun(index, type, std::move(loop), bReuse);
    size_t inRun = 0;
    bool ok = true;
    // A picture where the run could be cut waits for the next sample: one
    // shown before it (a B-frame) refers to pictures before it, and then it
    // stays in the run it follows.
    codec::Packet key;
    bool bKey = false;
    while (ok && hrRead == S_OK) {
        if (bKey) {
            bKey = false;
            if (key.hasTime && packet.hasTime && packet.start > key.start) {
                run->packets.Close();
                if (!WaitForRoom(index)) {
                    ok = false;
                    break;
                }
                run = AddRun(index, type, nullptr, true);
                inRun = 0;
            }
            ok = run->packets.Push(std::move(key)) == base::Flow::Ok;
            ++inRun;
            if (!ok) break;
        }
        // The picture header decides, not the key-frame flag.
        if (m_limits.minRunSamples > 0 && inRun >= m_limits.minRunSamples && StandsAlone(type, packet)) {
            key = std::move(packet);
            bKey = true;
        } else {
            ok = run->packets.Push(std::move(packet)) == base::Flow::Ok;
            ++inRun;
        }
        if (ok) hrRead = reader.Read(packet);
    }
    if (ok && bKey) run->packets.Push(std::move(key));
    if (FAILED(hrRead))
        run->packets.Close(hrRead, "the file changed while it was being read");
    else
        run->packets.Close();
}

}  // namespace rk::des
