/*
 * Plays clips decoded in advance through runs queued in play order. AddRun posts each run to a
 * worker and appends it to m_runs; Decode fills its frame queue; Next pops frames from the front
 * run and moves to the following one when it ends. OpenNext must come before Next and discards
 * runs of earlier clips. Feeder, workers and player share m_runs and m_clips under m_lock and
 * signal changes through m_changed, while m_playing, m_output and m_stream belong to the player's
 * thread alone.
 */
#include "runtime/des/decode_ahead.h"

#include <algorithm>
#include <map>

#include "platform/mediatypes.h"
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
    // At 460800 bytes a picture, 16 pictures exceed 6 MB, so the cap of 6291456 bytes holds, and
    // half of it gives minRunSamples 6. At 100000 bytes the bound is 1600000 and minRunSamples 8.
    // A picture over 3 MB would give 0, which means never cut, hence the floor of 1.
    limits.frameBytes = std::min<size_t>(6u << 20, 16 * picture);
    limits.packetBytes = 2u << 20;
    limits.minRunSamples = std::max<size_t>(limits.frameBytes / 2 / picture, 1);
    return limits;
}

size_t FramesAheadAtMost(const AheadLimits& limits, size_t frameBytes) {
    // A run's queue takes one frame even when that exceeds the bound, so this counts at least 1.
    // With 6291456 bytes and frames of 460800, 13 are queued and one is in the making: 14 a run,
    // 28 for two runs.
    const size_t queued = std::max<size_t>(limits.frameBytes / std::max<size_t>(frameBytes, 1), 1);
    return limits.runs * (queued + 1);
}

ClipSource FileClips(std::vector<std::string> paths, const GUID& major, const codec::MediaType* output,
                     std::shared_ptr<SharedReads> reads) {
    // Which read of its file each clip is, for the shared reading.
    std::vector<size_t> occurrence;
    std::map<std::string, size_t> seen;
    // Paths a, b, a give occurrences 0, 0, 1.
    for (const std::string& path : paths) occurrence.push_back(seen[path]++);
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    auto occurrences = std::make_shared<const std::vector<size_t>>(std::move(occurrence));
    // Copied, because the decoder function runs later, on other threads, when the caller's
    // `output` may be gone.
    std::optional<codec::MediaType> groupType;
    if (output) groupType = *output;
    ClipSource source;
    source.open = [shared, occurrences, major, reads](size_t clip, std::unique_ptr<SampleReader>& out,
                                                     std::string& error) {
        auto reader = std::make_unique<ClipReader>();
        const HRESULT hr = reader->Open((*shared)[clip], major, error, reads.get(), (*occurrences)[clip]);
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
    : m_source(std::move(source)),
      m_limits(limits),
      m_clips(clips),
      m_clipCount(clips),
      m_spare(2 * std::max<size_t>(limits.runs, 1)),
      m_workers([this](DecodeRun& run) { Decode(run); }) {
    // If a stop was already requested, this runs Stop at once on the constructing thread, so
    // everything Stop touches must exist by now.
    m_onStop.emplace(st, [this] { Stop(); });
    std::string error;
    HRESULT hr = m_workers.Start(std::max<size_t>(m_limits.runs, 1), error);
    if (FAILED(hr)) {
        // Marks the unread clips failed, so that OpenNext returns an error instead of waiting for
        // a feeder that never starts.
        FeedFailed(hr, error);  // and no feeder: nothing is read
        return;
    }
    hr = base::Launch(
        m_feeder, [this] { Feed(); },
        [this](HRESULT hrFeed, const std::string& why) { FeedFailed(hrFeed, "the clips could not be read: " + why); },
        &error);
    if (FAILED(hr)) FeedFailed(hr, error);
}

DecodeAhead::~DecodeAhead() {
    // Resetting first waits out a stop callback running on another thread, so none can enter Stop
    // during the teardown. Stop then wakes the waiting threads, and the feeder is joined before
    // the workers stop because it posts runs to them.
    m_onStop.reset();
    Stop();
    m_feeder.Join();
    m_workers.Stop();
    // Declared before the lock, so the runs are destroyed after it is released.
    std::deque<std::shared_ptr<DecodeRun>> runs;
    base::MutexLock lock(m_lock);
    runs.swap(m_runs);
}

void DecodeAhead::Stop() {
    {
        base::MutexLock lock(m_lock);
        // Set under the lock that AddRun holds when it checks it: a run is either in m_runs and
        // cancelled here, or cancelled by AddRun itself.
        m_stopped = true;
        for (auto& run : m_runs) run->Cancel();
        m_changed.NotifyAll();
    }
    m_spare.Close();
}

size_t DecodeAhead::RunsStarted() const {
    base::MutexLock lock(m_lock);
    return m_started;
}

std::shared_ptr<DecodeRun> DecodeAhead::AddRun(size_t clip, const codec::MediaType& compressed,
                                               std::unique_ptr<codec::DecodeLoop> loop, bool bReuse) {
    auto run = std::make_shared<DecodeRun>(clip, compressed, m_limits.packetBytes, m_limits.frameBytes);
    run->loop = !loop && bReuse ? m_spare.Take(compressed) : std::move(loop);
    base::MutexLock lock(m_lock);
    ++m_started;
    // The player may have moved past the clip since there was room: such a
    // run refuses its samples and never plays.
    if (m_stopped || Dropped(clip)) {
        run->Cancel();
        return run;
    }
    m_workers.Post(run);
    m_runs.push_back(run);
    m_changed.NotifyAll();
    return run;
}

// On a worker: decodes the samples the feeder hands over into frames for
// the player. A failure ends the run with its message and refuses the
// feeder's further samples.
void DecodeAhead::Decode(DecodeRun& run) {
    std::unique_ptr<codec::DecodeLoop> loop = std::move(run.loop);
    if (!loop) {
        std::string error;
        const HRESULT hr = m_source.decoder(run.compressed, loop, error);
        if (FAILED(hr)) {
            run.Fail(hr, error);
            return;
        }
    }
    const bool bReusable = DecodeSamples(run, *loop, m_source.buffers, [&](codec::DecodeLoop& drained) {
        CountRejected(run, drained);  // before the player can see the run end
    });
    if (bReusable) m_spare.Put(run.compressed, std::move(loop));
}

void DecodeAhead::CountRejected(const DecodeRun& run, codec::DecodeLoop& loop) {
    std::string why;
    const size_t n = loop.TakeRejected(&why);
    if (n == 0) return;
    base::MutexLock lock(m_lock);
    // Added up, since a clip cut into several runs reports from each: runs dropping 1, 0 and 2
    // samples make 3.
    m_clips[run.clip].rejected += n;
    m_clips[run.clip].rejectedWhy = why;
}

size_t DecodeAhead::Rejected(std::string& why) const {
    if (m_playing == 0) return 0;
    base::MutexLock lock(m_lock);
    why = m_clips[m_playing - 1].rejectedWhy;
    return m_clips[m_playing - 1].rejected;
}

base::Flow DecodeAhead::OpenNext(Failure& failure) {
    if (m_playing >= m_clipCount) return base::Flow::End;
    // Advanced before the outcome is known, so after a failure the next call goes on to the
    // following clip.
    const size_t index = m_playing++;
    std::deque<std::shared_ptr<DecodeRun>> dropped;  // let go after the lock is left
    base::MutexLock lock(m_lock);
    // Makes Dropped true for every clip before this one: opening clip 2 sets m_next to 3, so
    // AddRun refuses runs for clips 0 and 1.
    m_next = m_playing;
    while (!m_runs.empty() && m_runs.front()->clip < index) {
        m_runs.front()->packets.Cancel();
        for (codec::Frame& f : m_runs.front()->frames.Cancel()) Release(f);
        dropped.push_back(std::move(m_runs.front()));
        m_runs.pop_front();
    }
    m_changed.NotifyAll();
    while (!m_stopped && !m_clips[index].settled) lock.Wait(m_changed);
    if (m_stopped) return base::Flow::Stopped;
    const ClipState& clip = m_clips[index];
    // Set before the failure check so that messages about a failed clip can name its stream;
    // m_output keeps the previous type in that case.
    m_stream = clip.stream;
    if (FAILED(clip.hr)) {
        failure = {clip.hr, clip.error};
        return base::Flow::Failed;
    }
    m_output = clip.output;
    return base::Flow::Ok;
}

void DecodeAhead::Release(codec::Frame& frame) {
    if (m_source.buffers && !frame.data.empty()) m_source.buffers->Give(std::move(frame.data));
    frame.data.clear();
}

base::Flow DecodeAhead::Next(codec::Frame& frame, Failure& failure) {
    Release(frame);
    if (m_playing == 0) {
        failure = {E_UNEXPECTED, "no clip is open"};
        return base::Flow::Failed;
    }
    const size_t index = m_playing - 1;
    for (;;) {
        std::shared_ptr<DecodeRun> head;
        {
            // An empty m_runs alone is not the clip's end, as the feeder may still add a run; only
            // `read` settles that.
            base::MutexLock lock(m_lock);
            while (!m_stopped && m_runs.empty() && !m_clips[index].read) lock.Wait(m_changed);
            if (m_stopped) return base::Flow::Stopped;
            if (m_runs.empty() || m_runs.front()->clip != index) {
                // Played out, or the feeder failed before the clip's next run.
                const ClipState& clip = m_clips[index];
                // Reached only after the clip's queued runs have played, so frames decoded before
                // a reading failure still come out first.
                if (SUCCEEDED(clip.hrRead)) return base::Flow::End;
                failure = {clip.hrRead, clip.readError};
                return base::Flow::Failed;
            }
            head = m_runs.front();
        }
        // Popped without m_lock, since this may block while the feeder and Stop need the lock;
        // `head` keeps the run alive meanwhile.
        const base::Flow flow = head->frames.Pop(frame);
        if (flow == base::Flow::Failed) failure = {head->frames.Status(), head->frames.Message()};
        if (flow != base::Flow::End) return flow;
        // This run is played out; the clip goes on with the next one.
        base::MutexLock lock(m_lock);
        // The lock was let go during Pop, so the front is checked again before it is removed.
        if (!m_runs.empty() && m_runs.front() == head) m_runs.pop_front();
        m_changed.NotifyAll();
    }
}

}  // namespace rk::des
