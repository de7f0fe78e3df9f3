#include "runtime/des/decode_ahead.h"

#include <algorithm>

#include "platform/mediatypes.h"
#include "runtime/base/bounded_queue.h"
#include "runtime/base/fault_injection.h"
#include "runtime/base/picture_type.h"
#include "runtime/base/thread_budget.h"

namespace rk::des {

bool SampleStandsAlone(const codec::MediaType& compressed, const codec::Packet& sample) {
    if (!compressed.IsVideo()) return false;
    const auto headers = base::PictureHeaders::For(compressed.subtype, compressed.Extra());
    return headers && headers->Kind(sample.data) == base::PictureKind::Intra;
}

AheadLimits VideoAhead(size_t pictureBytes) {
    const size_t picture = std::max<size_t>(pictureBytes, 1);
    AheadLimits limits;
    const base::ThreadBudget& budget = base::Budget();
    limits.runs = std::max<size_t>(budget.decodeRuns, budget.cores > 1 ? 2 : 1);
    limits.frameBytes = std::min<size_t>(6u << 20, 16 * picture);
    limits.packetBytes = 2u << 20;
    limits.minRunSamples = std::max<size_t>(limits.frameBytes / 2 / picture, 1);
    return limits;
}

size_t FramesAheadAtMost(const AheadLimits& limits, size_t frameBytes) {
    const size_t queued = std::max<size_t>(limits.frameBytes / std::max<size_t>(frameBytes, 1), 1);
    return limits.runs * (queued + 1);
}

struct DecodeAhead::Run {
    // Each side wakes the other for a few items at a time, not for each:
    // the feeder and the decoder wait for nothing but these queues (and the
    // feeder for room for a run, once this one's samples are all in).
    static constexpr size_t kWakeBatch = 4;
    Run(size_t clipIndex, const codec::MediaType& type, const AheadLimits& limits)
        : clip(clipIndex),
          compressed(type),
          packets(limits.packetBytes, limits.packetBytes / 2, kWakeBatch),
          frames(limits.frameBytes, limits.frameBytes / 2, kWakeBatch) {}
    ~Run() { Cancel(); }
    void Cancel() {
        packets.Cancel();
        frames.Cancel();
    }

    const size_t clip;
    const codec::MediaType compressed;
    base::BoundedQueue<codec::Packet, base::DataBytes> packets;
    base::BoundedQueue<codec::Frame, base::DataBytes> frames;
    base::Thread worker;  // last: joined before the queues go
};

ClipSource FileClips(std::vector<std::string> paths, const GUID& major, const codec::MediaType* output) {
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    std::optional<codec::MediaType> groupType;
    if (output) groupType = *output;
    ClipSource source;
    source.open = [shared, major](size_t clip, std::unique_ptr<SampleReader>& out, std::string& error) {
        auto reader = std::make_unique<ClipReader>();
        const HRESULT hr = reader->Open((*shared)[clip], major, error);
        if (SUCCEEDED(hr)) out = std::move(reader);
        return hr;
    };
    source.decoder = [major, groupType](const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop>& out,
                                        std::string& error) {
        return MakeClipDecoder(compressed, major, groupType ? &*groupType : nullptr, out, error);
    };
    return source;
}

DecodeAhead::DecodeAhead(size_t clips, ClipSource source, const AheadLimits& limits, std::stop_token st)
    : m_source(std::move(source)), m_limits(limits), m_clips(clips) {
    m_onStop.emplace(st, [this] { Stop(); });
    std::string error;
    const HRESULT hr = base::Launch(
        m_feeder, [this] { Feed(); },
        [this](HRESULT hrFeed, const std::string& why) { FeedFailed(hrFeed, "the clips could not be read: " + why); },
        &error);
    if (FAILED(hr)) FeedFailed(hr, error);
}

DecodeAhead::~DecodeAhead() {
    m_onStop.reset();
    Stop();
    m_feeder.Join();
    std::deque<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(m_lock);
        runs.swap(m_runs);
    }
}

void DecodeAhead::FeedFailed(HRESULT hr, const std::string& error) {
    std::lock_guard lock(m_lock);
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
    m_changed.notify_all();
}

void DecodeAhead::Stop() {
    std::lock_guard lock(m_lock);
    m_stopped = true;
    for (auto& run : m_runs) run->Cancel();
    m_changed.notify_all();
}

size_t DecodeAhead::RunsStarted() const {
    std::lock_guard lock(m_lock);
    return m_started;
}

void DecodeAhead::Feed() {
    for (size_t i = 0; i < m_clips.size(); ++i)
        if (!FeedClip(i)) return;
}

// Room for one more run of `clip`: false when the clip is no longer wanted
// (stopped, or the player moved past it).
bool DecodeAhead::WaitForRoom(std::unique_lock<std::mutex>& lock, size_t clip) {
    m_changed.wait(lock, [&] {
        return m_stopped || Dropped(clip) || (m_runs.size() < m_limits.runs && clip < m_next + m_limits.clipsAhead);
    });
    return !m_stopped && !Dropped(clip);
}

std::shared_ptr<DecodeAhead::Run> DecodeAhead::AddRun(size_t clip, const codec::MediaType& compressed,
                                                      std::unique_ptr<codec::DecodeLoop> loop, bool bReuse) {
    auto run = std::make_shared<Run>(clip, compressed, m_limits);
    if (!loop && bReuse) loop = Spare(compressed);
    // A function must be copyable: the decoder goes in a shared holder.
    auto held = std::make_shared<std::unique_ptr<codec::DecodeLoop>>(std::move(loop));
    // A failure the run's body throws (no memory) ends the run as its
    // decoder's failure would.
    const auto failed = [r = run.get()](HRESULT hr, const std::string& why) {
        r->frames.Close(hr, "a clip could not be decoded: " + why);
        r->packets.Cancel();
    };
    std::string error;
    const HRESULT hrLaunch = base::Launch(
        run->worker, [this, r = run.get(), held] { Decode(*r, std::move(*held)); }, failed, &error);
    if (FAILED(hrLaunch)) {
        run->frames.Close(hrLaunch, error);
        run->packets.Cancel();
    }
    std::lock_guard lock(m_lock);
    ++m_started;
    // The player may have moved past the clip since there was room: such a
    // run refuses its samples and never plays.
    if (m_stopped || Dropped(clip)) {
        run->Cancel();
        return run;
    }
    m_runs.push_back(run);
    m_changed.notify_all();
    return run;
}

// One run's thread: decodes the samples the feeder hands over into frames
// for the player. A failure ends the run with its message and refuses the
// feeder's further samples.
void DecodeAhead::Decode(Run& run, std::unique_ptr<codec::DecodeLoop> loop) {
    if (!loop) {
        std::string error;
        const HRESULT hr = m_source.decoder(run.compressed, loop, error);
        if (FAILED(hr)) {
            run.frames.Close(hr, error);
            run.packets.Cancel();
            return;
        }
    }
    // A read failure the feeder closed the samples with fails the run.
    HRESULT hrRead = S_OK;
    std::string readError;
    const auto read = [&](codec::Packet& packet) {
        const base::Flow flow = run.packets.Pop(packet);
        if (flow == base::Flow::Failed) {
            hrRead = run.packets.Status();
            readError = run.packets.Message();
        }
        return flow == base::Flow::Ok ? S_OK : S_FALSE;
    };
    base::BufferPool* const buffers = m_source.buffers;
    for (;;) {
        base::FaultPoint(base::FaultSite::DecodeRun);
        codec::Frame frame;
        if (buffers) frame.data = buffers->Take();  // the decoder writes into it
        const HRESULT hr = loop->Next(frame, read);
        if (hr == S_OK && run.frames.Push(std::move(frame)) == base::Flow::Ok) continue;
        if (buffers && !frame.data.empty()) buffers->Give(std::move(frame.data));
        if (hr == S_OK) return;  // dropped
        CountRejected(run, *loop);  // before the player can see the run end
        if (hr == S_FALSE && FAILED(hrRead)) {
            run.frames.Close(hrRead, readError);
            return;
        }
        if (hr == S_FALSE) {
            run.frames.Close();
            Recycle(run.compressed, std::move(loop));
            return;
        }
        run.frames.Close(hr, loop->LastError());
        run.packets.Cancel();
        return;
    }
}

void DecodeAhead::CountRejected(const Run& run, codec::DecodeLoop& loop) {
    std::string why;
    const size_t n = loop.TakeRejected(&why);
    if (n == 0) return;
    std::lock_guard lock(m_lock);
    m_clips[run.clip].rejected += n;
    m_clips[run.clip].rejectedWhy = why;
}

size_t DecodeAhead::Rejected(std::string& why) const {
    std::lock_guard lock(m_lock);
    if (m_next == 0) return 0;
    why = m_clips[m_next - 1].rejectedWhy;
    return m_clips[m_next - 1].rejected;
}

// Kept for a later run: at most two for each run in flight; the oldest
// goes first.
void DecodeAhead::Recycle(const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop> loop) {
    loop->Flush();
    SpareDecoder gone;  // let go outside the lock
    std::lock_guard lock(m_lock);
    if (m_stopped) return;
    m_spare.push_back({compressed, std::move(loop)});
    if (m_spare.size() > 2 * m_limits.runs) {
        gone = std::move(m_spare.front());
        m_spare.pop_front();
    }
}

std::unique_ptr<codec::DecodeLoop> DecodeAhead::Spare(const codec::MediaType& compressed) {
    std::lock_guard lock(m_lock);
    for (auto it = m_spare.rbegin(); it != m_spare.rend(); ++it) {
        if (!(it->compressed == compressed)) continue;
        std::unique_ptr<codec::DecodeLoop> loop = std::move(it->loop);
        m_spare.erase(std::next(it).base());
        return loop;
    }
    return nullptr;
}

// Reads one clip's file and hands its samples to runs; false when nothing
// after this clip is wanted (stopped). A clip that cannot be opened fails
// where it is played, and the clips after it are read as ever.
bool DecodeAhead::FeedClip(size_t index) {
    {
        std::unique_lock lock(m_lock);
        if (!WaitForRoom(lock, index)) return !m_stopped;
    }
    std::unique_ptr<SampleReader> reader;
    std::string error;
    std::unique_ptr<codec::DecodeLoop> loop;
    HRESULT hr = m_source.open(index, reader, error);
    bool bSpare = false;
    if (SUCCEEDED(hr)) {
        loop = Spare(reader->StreamType());
        bSpare = loop != nullptr;
    }
    if (SUCCEEDED(hr) && !loop) hr = m_source.decoder(reader->StreamType(), loop, error);
    bool stopped = false;
    {
        std::lock_guard lock(m_lock);
        stopped = m_stopped;
        ClipState& clip = m_clips[index];
        clip.settled = true;
        clip.hr = hr;
        clip.error = error;
        if (SUCCEEDED(hr)) clip.output = loop->Codec().OutputType();
        if (reader) clip.stream = reader->Name();
        clip.read = FAILED(hr);
        m_changed.notify_all();
    }
    if (FAILED(hr)) return !stopped;

    const codec::MediaType& type = reader->StreamType();
    // A decoder another run used serves a clip only when the clip begins
    // with a picture that stands alone: whatever the decoder kept could
    // show otherwise, and whether one is spare depends on thread timing.
    // Otherwise it goes back, and the run makes a decoder of its own.
    codec::Packet first;
    HRESULT hrFirst = reader->Read(first);
    bool bFirst = hrFirst == S_OK;
    bool bFirstPending = true;
    bool bReuse = true;
    if (bSpare && bFirst && !StandsAlone(type, first)) {
        Recycle(type, std::move(loop));
        bReuse = false;
    }
    const auto read = [&](codec::Packet& packet) {
        if (!bFirstPending) return reader->Read(packet);
        bFirstPending = false;
        if (bFirst) packet = std::move(first);
        return hrFirst;
    };
    std::shared_ptr<Run> run = AddRun(index, type, std::move(loop), bReuse);
    size_t inRun = 0;
    bool ok = true;
    // A picture where the run could be cut waits for the next sample: one
    // shown before it (a B-frame) refers to pictures before it, and then it
    // stays in the run it follows.
    codec::Packet key;
    bool bKey = false;
    codec::Packet packet;
    HRESULT hrRead = S_OK;
    while (ok && (hrRead = read(packet)) == S_OK) {
        if (bKey) {
            bKey = false;
            if (key.hasTime && packet.hasTime && packet.start > key.start) {
                run->packets.Close();
                std::unique_lock lock(m_lock);
                if (!WaitForRoom(lock, index)) {
                    ok = false;
                    break;
                }
                lock.unlock();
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
            continue;
        }
        ok = run->packets.Push(std::move(packet)) == base::Flow::Ok;
        ++inRun;
    }
    if (ok && bKey) run->packets.Push(std::move(key));
    if (FAILED(hrRead))
        run->packets.Close(hrRead, "the file changed while it was being read");
    else
        run->packets.Close();
    std::lock_guard lock(m_lock);
    m_clips[index].read = true;
    m_changed.notify_all();
    return !m_stopped;
}

bool DecodeAhead::StandsAlone(const codec::MediaType& compressed, const codec::Packet& sample) const {
    return m_source.standsAlone ? m_source.standsAlone(compressed, sample) : SampleStandsAlone(compressed, sample);
}

HRESULT DecodeAhead::OpenNext(std::string& error) {
    std::deque<std::shared_ptr<Run>> dropped;  // joined after the lock is left
    std::unique_lock lock(m_lock);
    if (m_next >= m_clips.size()) return E_UNEXPECTED;
    const size_t index = m_next++;
    while (!m_runs.empty() && m_runs.front()->clip < index) {
        m_runs.front()->packets.Cancel();
        for (codec::Frame& f : m_runs.front()->frames.Cancel()) Release(f);
        dropped.push_back(std::move(m_runs.front()));
        m_runs.pop_front();
    }
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_stopped || m_clips[index].settled; });
    if (m_stopped) return S_FALSE;
    const ClipState& clip = m_clips[index];
    m_stream = clip.stream;
    if (FAILED(clip.hr)) {
        error = clip.error;
        return clip.hr;
    }
    m_output = clip.output;
    return S_OK;
}

void DecodeAhead::Release(codec::Frame& frame) {
    if (m_source.buffers && !frame.data.empty()) m_source.buffers->Give(std::move(frame.data));
    frame.data.clear();
}

HRESULT DecodeAhead::Next(codec::Frame& frame, std::string& error) {
    Release(frame);
    if (m_next == 0) return E_UNEXPECTED;
    const size_t index = m_next - 1;
    for (;;) {
        std::shared_ptr<Run> head;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_stopped || !m_runs.empty() || m_clips[index].read; });
            if (m_stopped) return S_FALSE;
            if (m_runs.empty() || m_runs.front()->clip != index) {
                // Played out, or the feeder failed before the clip's next run.
                const ClipState& clip = m_clips[index];
                if (SUCCEEDED(clip.hrRead)) return S_FALSE;
                error = clip.readError;
                return clip.hrRead;
            }
            head = m_runs.front();
        }
        const base::Flow flow = head->frames.Pop(frame);
        if (flow == base::Flow::Ok) return S_OK;
        if (flow == base::Flow::Stopped) return S_FALSE;
        if (flow == base::Flow::Failed) {
            error = head->frames.Message();
            return head->frames.Status();
        }
        // This run is played out; the clip goes on with the next one.
        std::lock_guard lock(m_lock);
        if (!m_runs.empty() && m_runs.front() == head) m_runs.pop_front();
        m_changed.notify_all();
    }
}

}  // namespace rk::des
