// Decodes a group's clips ahead of the thread that places them, so that the
// group's thread only places and delivers. One feeder thread reads the
// clips' files in order, one at a time (so a join of thousands of files
// holds one descriptor here), and hands each clip's samples to decoding
// runs: a run is a decoder on its own thread feeding a bounded queue of
// decoded frames. The next clip is opened and decoded while the one before
// it still plays, so a clip switch does not wait for a file to open.
//
// Where a stream's pictures say which of them stand alone (decoding can
// start afresh at one and give the same pictures), a long clip is cut at
// such pictures into several runs decoded at once; the frames still come out
// one run after the other, in file order. The container's key-frame flag is
// not trusted for this: some writers set it on every object. Memory stays bounded whatever the length and number
// of clips: a limited number of runs is in flight, each holding at most a
// set number of bytes of samples and of frames.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/base/buffer_pool.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"
#include "runtime/des/clip_reader.h"

namespace rk::des {

struct AheadLimits {
    size_t runs = 2;                // decoding runs in flight, the one being played included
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

// The first stream of `major` of each of `paths`; video decoded into `output`.
ClipSource FileClips(std::vector<std::string> paths, const GUID& major, const codec::MediaType* output);

// Whether decoding can start afresh at `sample` of a stream of `compressed`
// type and give the pictures a decoder running from the start would: an
// intra picture by the codec's own picture header. False for sound and
// wherever the header cannot tell.
bool SampleStandsAlone(const codec::MediaType& compressed, const codec::Packet& sample);

// Whether a clip's failure is the machine's (no memory, no thread to be
// had) rather than the clip's own: it fails the group, not one part.
inline bool OutOfResources(HRESULT hr) { return hr == E_OUTOFMEMORY; }

class DecodeAhead {
public:
    // Decodes `clips` clips of `source` in order. Stopping `st` ends every
    // thread promptly.
    DecodeAhead(size_t clips, ClipSource source, const AheadLimits& limits, std::stop_token st);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Moves on to the next clip, dropping what is left of the one before:
    // S_OK once it is open, S_FALSE when stopped, a failure when the clip
    // cannot be opened or decoded (`error` says why).
    HRESULT OpenNext(std::string& error);
    // The current clip's decoded type.
    const codec::MediaType& OutputType() const { return m_output; }
    // The current clip's stream as messages name it; empty when the clip's
    // file could not be opened.
    const std::string& StreamName() const { return m_stream; }
    // S_OK with the current clip's next frame, S_FALSE at its end (or when
    // stopped), a failure when its decoder fails (`error` says why).
    // Whatever `frame` held before is let go (its buffer given back).
    HRESULT Next(codec::Frame& frame, std::string& error);

    // Samples of the current clip that its decoders dropped as damaged so
    // far (all of them once Next has said S_FALSE), and why the latest was.
    size_t Rejected(std::string& why) const;

    // Lets go of a frame: its buffer goes back where it came from.
    void Release(codec::Frame& frame);

    // Runs started so far (for tests: how a clip was cut).
    size_t RunsStarted() const;

private:
    struct Run;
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

    void Feed();
    bool FeedClip(size_t index);
    bool StandsAlone(const codec::MediaType& compressed, const codec::Packet& sample) const;
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, size_t clip);
    // Without `loop`, the run takes a spare decoder when `bReuse` allows, or
    // makes its own.
    std::shared_ptr<Run> AddRun(size_t clip, const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop> loop,
                                bool bReuse);
    void Decode(Run& run, std::unique_ptr<codec::DecodeLoop> loop);
    void CountRejected(const Run& run, codec::DecodeLoop& loop);
    void Recycle(const codec::MediaType& compressed, std::unique_ptr<codec::DecodeLoop> loop);
    std::unique_ptr<codec::DecodeLoop> Spare(const codec::MediaType& compressed);
    bool Dropped(size_t clip) const { return clip + 1 < m_next; }
    void Stop();
    // The feeder could not read on (no thread, no memory): every clip not
    // yet read fails with `hr`, after what was decoded before.
    void FeedFailed(HRESULT hr, const std::string& error);

    const ClipSource m_source;
    const AheadLimits m_limits;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Run>> m_runs;  // in play order
    std::vector<ClipState> m_clips;
    size_t m_next = 0;  // the clip OpenNext opens next
    // Decoders of finished runs, flushed, for the next runs of a stream of
    // the same type (making one costs more than decoding a few pictures),
    // the latest last.
    struct SpareDecoder {
        codec::MediaType compressed;
        std::unique_ptr<codec::DecodeLoop> loop;
    };
    std::deque<SpareDecoder> m_spare;
    size_t m_started = 0;
    bool m_stopped = false;
    codec::MediaType m_output;
    std::string m_stream;

    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
    base::Thread m_feeder;  // last: joined before the rest goes
};

}  // namespace rk::des
