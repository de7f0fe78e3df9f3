// Decodes a group's clips ahead of the thread that places them, so that the
// group's thread only places and delivers. One feeder thread reads the
// clips' files in order, one at a time (so a join of thousands of files
// holds one descriptor here), and hands each clip's samples to decoding
// runs (decode_run.h), which a fixed set of workers decodes into bounded
// queues of frames. The next clip is opened and decoded while the one before
// it still plays, so a clip switch does not wait for a file to open.
//
// Where a stream's pictures say which of them stand alone (decoding can
// start afresh at one and give the same pictures), a long clip is cut at
// such pictures into several runs decoded at once; the frames still come out
// one run after the other, in file order. The container's key-frame flag is
// not trusted for this: some writers set it on every object. Memory stays
// bounded whatever the length and number of clips: a limited number of runs
// is in flight, each holding at most a set number of bytes of samples and of
// frames.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/base/buffer_pool.h"
#include "runtime/base/flow.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_annotations.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"
#include "runtime/des/clip_reader.h"
#include "runtime/des/decode_run.h"
#include "runtime/des/run_workers.h"
#include "runtime/des/shared_reads.h"
#include "runtime/des/spare_decoders.h"

namespace rk::des {

struct AheadLimits {
    size_t runs = 2;                // decoding runs in flight, the one being played included; as many workers
    size_t frameBytes = 4u << 20;   // decoded bytes one run holds ahead
    size_t packetBytes = 2u << 20;  // compressed bytes waiting for one run's decoder
    // Cut a clip at a picture that stands alone once the run holds this
    // many samples; 0 never cuts (one run per clip).
    size_t minRunSamples = 0;
    size_t clipsAhead = 2;  // clips opened beyond the one being played
};

// The video group's: as many runs decoded at once as the thread budget
// gives decoding (two at least, one on a single core), each holding at most
// 16 pictures and 6 MB of them (13 at 640x480), cut at the first picture
// that stands alone after half that.
AheadLimits VideoAhead(size_t pictureBytes);
// The most frames of `frameBytes` bytes held ahead at once: those queued by
// every run and the one each run's decoder is making.
size_t FramesAheadAtMost(const AheadLimits& limits, size_t frameBytes);

// Where the clips' samples and decoders come from: the files (FileClips),
// or a test's stand-ins. `decoder` is called on any thread. With `buffers`,
// frames are decoded into buffers taken from it, and a frame handed back
// to Next gives its buffer back to it.
struct ClipSource {
    std::function<HRESULT(size_t clip, std::unique_ptr<SampleReader>& out, std::string& error)> open;
    std::function<HRESULT(const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop>& out,
                          std::string& error)>
        decoder;
    base::BufferPool* buffers = nullptr;
    // Whether a sample decodes on its own (see SampleStandsAlone, the
    // default when unset). Runs start only on such samples, and only a run
    // that starts on one may take over a decoder another run used.
    std::function<bool(const codec::MediaType& compressed, const codec::Packet& sample)> standsAlone;
};

// The first stream of `major` of each of `paths`; video decoded into
// `output`. With `reads`, the files are read as it shares them out.
ClipSource FileClips(std::vector<std::string> paths, const GUID& major, const codec::MediaType* output,
                     std::shared_ptr<SharedReads> reads = nullptr);

// Whether decoding can start afresh at `sample` of a stream of `compressed`
// type and give the pictures a decoder running from the start would: an
// intra picture by the codec's own picture header. False for sound and
// wherever the header cannot tell.
bool SampleStandsAlone(const codec::MediaType& compressed, const codec::Packet& sample);

// Whether a clip's failure is the machine's (no memory, no thread to be
// had) rather than the clip's own: it fails the group, not one part.
inline bool OutOfResources(HRESULT hr) { return hr == E_OUTOFMEMORY; }

// What a pull that answered Flow::Failed failed with.
struct Failure {
    HRESULT hr = S_OK;
    std::string error;
};

class DecodeAhead {
public:
    // Decodes `clips` clips of `source` in order. Stopping `st` ends every
    // thread promptly.
    DecodeAhead(size_t clips, ClipSource source, const AheadLimits& limits, std::stop_token st);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Moves on to the next clip, dropping what is left of the one before:
    // Ok once it is open, Stopped, End when every clip was opened, Failed
    // when the clip cannot be opened or decoded.
    base::Flow OpenNext(Failure& failure) EXCLUDES(m_lock);
    // The current clip's decoded type.
    const codec::MediaType& OutputType() const { return m_output; }
    // The current clip's stream as messages name it; empty when the clip's
    // file could not be opened.
    const std::string& StreamName() const { return m_stream; }
    // Ok with the current clip's next frame, End at its end, Stopped, Failed
    // when its decoder or its reading fails. Whatever `frame` held before
    // is let go (its buffer given back).
    base::Flow Next(codec::Frame& frame, Failure& failure) EXCLUDES(m_lock);

    // Samples of the current clip that its decoders dropped as damaged so
    // far (all of them once Next has said End), and why the latest was.
    size_t Rejected(std::string& why) const EXCLUDES(m_lock);

    // Lets go of a frame: its buffer goes back where it came from.
    void Release(codec::Frame& frame);

    // Runs started so far (for tests: how a clip was cut).
    size_t RunsStarted() const EXCLUDES(m_lock);

private:
    struct ClipState {
        bool settled = false;  // opened, or failed to
        HRESULT hr = S_OK;
        std::string error;
        codec::MediaType output;
        bool read = false;  // every run of the clip has been started and fed
        std::string stream;  // as messages name it
        size_t rejected = 0;  // samples its decoders dropped as damaged
        std::string rejectedWhy;
        HRESULT hrRead = S_OK;  // the feeder failed before the clip was read
        std::string readError;
    };

    // The feeder (decode_feeder.cpp).
    void Feed() EXCLUDES(m_lock);
    bool FeedClip(size_t index) EXCLUDES(m_lock);
    HRESULT OpenClip(size_t index, std::unique_ptr<SampleReader>& reader, std::unique_ptr<codec::DecodeLoop>& loop,
                     bool& bSpare, bool& stopped) EXCLUDES(m_lock);
    void FeedSamples(size_t index, SampleReader& reader, std::unique_ptr<codec::DecodeLoop> loop, bool bSpare)
        EXCLUDES(m_lock);
    bool StandsAlone(const codec::MediaType& compressed, const codec::Packet& sample) const;
    bool WaitForRoom(base::MutexLock& lock, size_t clip) REQUIRES(m_lock);
    bool WaitForRoom(size_t clip) EXCLUDES(m_lock);
    // The feeder could not read on (no thread, no memory): every clip not
    // yet read fails with `hr`, after what was decoded before.
    void FeedFailed(HRESULT hr, const std::string& error) EXCLUDES(m_lock);

    // Run scheduling. Without `loop`, the run takes a spare decoder when
    // `bReuse` allows, or its worker makes one.
    std::shared_ptr<DecodeRun> AddRun(size_t clip, const codec::MediaType& compressed,
                                      std::unique_ptr<codec::DecodeLoop> loop, bool bReuse) EXCLUDES(m_lock);
    void Decode(DecodeRun& run);  // on a worker
    void CountRejected(const DecodeRun& run, codec::DecodeLoop& loop) EXCLUDES(m_lock);
    bool Dropped(size_t clip) const REQUIRES(m_lock) { return clip + 1 < m_next; }
    void Stop() EXCLUDES(m_lock);

    const ClipSource m_source;
    const AheadLimits m_limits;

    mutable base::Mutex m_lock;
    base::CondVar m_changed;
    std::deque<std::shared_ptr<DecodeRun>> m_runs GUARDED_BY(m_lock);  // in play order
    std::vector<ClipState> m_clips GUARDED_BY(m_lock);
    size_t m_next GUARDED_BY(m_lock) = 0;  // the clip OpenNext opens next
    size_t m_started GUARDED_BY(m_lock) = 0;
    bool m_stopped GUARDED_BY(m_lock) = false;
    const size_t m_clipCount;
    SpareDecoders m_spare;  // at most two for each run in flight

    // The player's own: touched by the thread that calls OpenNext and Next alone.
    size_t m_playing = 0;  // the clip being played, plus one; 0 before the first
    codec::MediaType m_output;
    std::string m_stream;

    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
    RunWorkers m_workers;   // stopped before the rest goes
    base::Thread m_feeder;  // last: joined first
};

}  // namespace rk::des
