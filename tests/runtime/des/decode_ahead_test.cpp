// Decoding ahead: whatever the cuts into parallel runs, the frames come out
// exactly as one decoder running through each clip gives them, in order,
// none lost or doubled at a cut; memory stays within the runs' bounds; a
// failure comes back with its message after the frames before it; stopping
// ends every thread. First over scripted clips and a scripted decoder, then
// over real files made by ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stop_token>
#include <thread>

#include "runtime/base/fault_injection.h"
#include "runtime/base/io/file_stamp.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/status.h"
#include "runtime/des/decode_ahead.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/media.h"

namespace rk::des {
namespace {

// ---- scripted clips ----------------------------------------------------

// A sample's first byte tells the fake decoder what to do: 'k' key frame,
// 'p' a picture that needs the one before, 'd' damaged, 'x' fails the
// decoder. The rest numbers it.
codec::Packet Sample(char kind, int n, REFERENCE_TIME start, bool hasTime = true) {
    codec::Packet p;
    p.data = {static_cast<BYTE>(kind), static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16)};
    p.start = start;
    p.hasTime = hasTime;
    p.keyFrame = kind == 'k';
    return p;
}

std::atomic<long long> g_framesMade{0};

class ScriptedDecoder final : public codec::Decoder {
public:
    const codec::MediaType& InputType() const override { return m_type; }
    const std::vector<codec::MediaType>& OutputTypes() const override { return m_types; }
    HRESULT SetOutputType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT SetOutputType(const codec::MediaType&) override { return S_OK; }
    const codec::MediaType& OutputType() const override { return m_type; }

    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool, bool) override {
        if (size == 0) return S_OK;
        // Decoding starts on a key frame, after creation and after a flush:
        // one by its own bytes, whatever its flag says.
        if (m_fresh && data[0] != 'k') return Fail("a run started on a picture that needs the one before");
        m_fresh = false;
        if (data[0] == 'd') return codec::E_INVALID_DATA;
        if (data[0] == 'x') return Fail("scripted failure");
        m_held.push_back({std::vector<BYTE>(data, data + size), start});
        return S_OK;
    }
    HRESULT Send(const codec::Packet& p) override { return Send(p.data.data(), p.data.size(), p.start, p.keyFrame, p.hasTime); }
    HRESULT SendEndOfStream() override {
        m_ended = true;
        return S_OK;
    }
    // Frames come out one sample late, as from a decoder with a delay; the
    // end of the stream releases the last.
    HRESULT Receive(codec::Frame& frame) override {
        if (m_held.empty() || (!m_ended && m_held.size() < 2)) return S_FALSE;
        frame = codec::Frame{};
        frame.data = std::move(m_held.front().first);
        frame.start = m_held.front().second;
        m_held.erase(m_held.begin());
        g_framesMade += static_cast<long long>(frame.data.size());
        return S_OK;
    }
    void Flush() override {
        m_held.clear();
        m_ended = false;
        m_fresh = true;
    }
    const std::string& LastError() const override { return m_error; }

private:
    HRESULT Fail(const std::string& why) {
        m_error = why;
        return E_FAIL;
    }
    codec::MediaType m_type;
    std::vector<codec::MediaType> m_types;
    std::vector<std::pair<std::vector<BYTE>, REFERENCE_TIME>> m_held;
    bool m_ended = false;
    bool m_fresh = true;
    std::string m_error;
};

using Script = std::vector<codec::Packet>;

// Reading sample `throwAt` throws, as an allocation that fails would.
class ScriptReader final : public SampleReader {
public:
    ScriptReader(const codec::MediaType& type, Script script, int throwAt = -1)
        : m_type(type), m_script(std::move(script)), m_throwAt(throwAt) {}
    const codec::MediaType& StreamType() const override { return m_type; }
    HRESULT Read(codec::Packet& packet) override {
        if (static_cast<int>(m_at) == m_throwAt) throw std::bad_alloc();
        if (m_at >= m_script.size()) return S_FALSE;
        packet = m_script[m_at++];
        return S_OK;
    }

private:
    codec::MediaType m_type;
    Script m_script;
    int m_throwAt;
    size_t m_at = 0;
};

// `n` pictures, a key frame every `gop`, one picture per 100-ns unit.
Script Gops(int n, int gop, int first = 0) {
    Script s;
    for (int i = 0; i < n; ++i) s.push_back(Sample(i % gop == 0 ? 'k' : 'p', first + i, first + i));
    return s;
}

codec::MediaType VideoType(DWORD fourcc) {
    codec::MediaType t;
    t.majortype = MEDIATYPE_Video;
    t.subtype = MediaSubtypeFromFourCC(fourcc);
    return t;
}

// The codecs whose scripted key frames stand alone, as their picture
// headers would tell for real ones.
bool ScriptedStandsAlone(const GUID& subtype) {
    for (DWORD fourcc : {MAKEFOURCC('W', 'M', 'V', '1'), MAKEFOURCC('W', 'M', 'V', '2'), MAKEFOURCC('W', 'M', 'V', '3'),
                         MAKEFOURCC('M', 'P', '4', '3'), MAKEFOURCC('M', 'J', 'P', 'G')})
        if (subtype == MediaSubtypeFromFourCC(fourcc)) return true;
    return false;
}

struct Scripted {
    std::vector<Script> clips;
    codec::MediaType type = VideoType(MAKEFOURCC('W', 'M', 'V', '2'));
    int failOpen = -1;  // this clip cannot be opened
    int throwAt = -1;   // reading this sample of clip 0 throws

    ClipSource Source() const {
        ClipSource source;
        source.open = [this](size_t clip, std::unique_ptr<SampleReader>& out, std::string& error) {
            if (static_cast<int>(clip) == failOpen) {
                error = "clip " + std::to_string(clip) + " cannot be opened";
                return E_FAIL;
            }
            out = std::make_unique<ScriptReader>(type, clips[clip], clip == 0 ? throwAt : -1);
            return S_OK;
        };
        source.decoder = [](const codec::MediaType&, std::unique_ptr<codec::DecodeLoop>& out, std::string&) {
            out = std::make_unique<codec::DecodeLoop>(std::make_unique<ScriptedDecoder>());
            return S_OK;
        };
        source.standsAlone = [](const codec::MediaType& t, const codec::Packet& p) {
            return ScriptedStandsAlone(t.subtype) && !p.data.empty() && p.data[0] == 'k';
        };
        return source;
    }
};

AheadLimits Limits(size_t runs, size_t minRun, size_t frameBytes = 1 << 20) {
    AheadLimits l;
    l.runs = runs;
    l.minRunSamples = minRun;
    l.frameBytes = frameBytes;
    l.packetBytes = 1 << 20;
    return l;
}

// The pulls as HRESULTs: S_OK with an item, S_FALSE at the end, kStopped
// once stopped, the failure with its message.
constexpr HRESULT kStopped = 2;

HRESULT AsResult(base::Flow flow, const Failure& failure, std::string& error) {
    switch (flow) {
    case base::Flow::Ok:
        return S_OK;
    case base::Flow::End:
        return S_FALSE;
    case base::Flow::Stopped:
        return kStopped;
    case base::Flow::Failed:
        break;
    }
    error = failure.error;
    return failure.hr;
}

HRESULT OpenNext(DecodeAhead& ahead, std::string& error) {
    Failure failure;
    const base::Flow flow = ahead.OpenNext(failure);
    return AsResult(flow, failure, error);
}

HRESULT Next(DecodeAhead& ahead, codec::Frame& frame, std::string& error) {
    Failure failure;
    const base::Flow flow = ahead.Next(frame, failure);
    return AsResult(flow, failure, error);
}

// Runs `play` with a stop token that is stopped once the bound has passed,
// failing the case with `what`: a lost wake-up fails instead of hanging.
void WithinBound(const std::string& what, const std::function<void(std::stop_token)>& play) {
    std::stop_source bound;
    rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, what, [&] { play(bound.get_token()); },
                                    [&] { bound.request_stop(); });
}

// Every frame of every clip, in play order, by the samples' numbers; the
// first failure ends it.
struct Played {
    std::vector<std::vector<int>> clips;
    HRESULT hr = S_OK;
    std::string error;
};

Played PlayAll(DecodeAhead& ahead, size_t clips) {
    Played played;
    for (size_t c = 0; c < clips; ++c) {
        played.hr = OpenNext(ahead, played.error);
        if (played.hr != S_OK) return played;
        played.clips.emplace_back();
        codec::Frame frame;
        while ((played.hr = Next(ahead, frame, played.error)) == S_OK)
            played.clips.back().push_back(frame.data[1] | frame.data[2] << 8 | frame.data[3] << 16);
        if (FAILED(played.hr)) return played;
    }
    played.hr = S_OK;
    return played;
}

std::vector<int> Numbers(const Script& s) {
    std::vector<int> n;
    for (const auto& p : s)
        if (p.data[0] != 'd') n.push_back(p.data[1] | p.data[2] << 8 | p.data[3] << 16);
    return n;
}

TEST(DecodeAhead, CutsAtKeyFramesLoseDoubleOrReorderNothing) {
    auto withBFrames = [] {  // each key frame followed by a picture shown before it
        Script s = Gops(30, 5);
        for (size_t i = 0; i + 1 < s.size(); i += 5) s[i + 1].start = s[i].start - 1;
        return s;
    };
    auto withoutTimes = [] {
        Script s = Gops(30, 5);
        for (auto& p : s) p.hasTime = false;
        return s;
    };
    auto everyFlagged = [] {  // as old writers flag every object
        Script s = Gops(30, 5);
        for (auto& p : s) p.keyFrame = true;
        return s;
    };
    auto damaged = [] {
        Script s = Gops(30, 5);
        s[4].data[0] = 'd';   // just before a cut
        s[16].data[0] = 'd';
        return s;
    };
    struct Case {
        const char* name;
        std::vector<Script> clips;
        AheadLimits limits;
        DWORD fourcc;
        size_t runs;  // expected
    } cases[] = {
        {"every key frame", {Gops(30, 5)}, Limits(3, 5), MAKEFOURCC('W', 'M', 'V', '2'), 6},
        {"every second key frame", {Gops(30, 5)}, Limits(3, 7), MAKEFOURCC('W', 'M', 'V', '2'), 3},
        {"one run at a time", {Gops(30, 5)}, Limits(1, 1), MAKEFOURCC('W', 'M', 'V', '2'), 6},
        {"never cut", {Gops(30, 5)}, Limits(3, 0), MAKEFOURCC('W', 'M', 'V', '2'), 1},
        {"key frames that do not stand alone", {Gops(30, 5)}, Limits(3, 1), MAKEFOURCC('H', '2', '6', '4'), 1},
        {"B-frames after every key frame", {withBFrames()}, Limits(3, 1), MAKEFOURCC('W', 'M', 'V', '3'), 1},
        {"samples without times", {withoutTimes()}, Limits(3, 1), MAKEFOURCC('W', 'M', 'V', '2'), 1},
        {"damaged samples", {damaged()}, Limits(3, 5), MAKEFOURCC('W', 'M', 'V', '2'), 6},
        {"every sample flagged key", {everyFlagged()}, Limits(3, 3), MAKEFOURCC('M', 'P', '4', '3'), 6},
        {"all key frames", {Gops(20, 1)}, Limits(4, 3), MAKEFOURCC('M', 'J', 'P', 'G'), 7},
        {"several clips", {Gops(12, 4), Gops(1, 1, 100), Gops(0, 1), Gops(9, 3, 200), Gops(12, 4, 300)},
         Limits(2, 4), MAKEFOURCC('M', 'P', '4', '3'), 3 + 1 + 1 + 2 + 3},
        {"a key frame last", {Gops(11, 5)}, Limits(3, 5), MAKEFOURCC('W', 'M', 'V', '2'), 2},
        {"a clip of one key frame", {Gops(1, 1)}, Limits(3, 1), MAKEFOURCC('W', 'M', 'V', '1'), 1},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.clips = c.clips;
        s.type = VideoType(c.fourcc);
        WithinBound(c.name, [&](std::stop_token st) {
            DecodeAhead ahead(c.clips.size(), s.Source(), c.limits, st);
            const Played played = PlayAll(ahead, c.clips.size());
            ASSERT_EQ(played.hr, S_OK) << c.name << ": " << played.error;
            ASSERT_EQ(played.clips.size(), c.clips.size()) << c.name;
            for (size_t i = 0; i < c.clips.size(); ++i)
                EXPECT_EQ(played.clips[i], Numbers(c.clips[i])) << c.name << " clip " << i;
            EXPECT_EQ(ahead.RunsStarted(), c.runs) << c.name;
        });
    }
}

TEST(DecodeAhead, ASlowPlayerNeverHasMoreDecodedThanTheRunsBound) {
    constexpr size_t kFrame = 4;  // bytes of a scripted frame
    struct Case {
        size_t runs, framesPerRun;
    } cases[] = {{1, 3}, {3, 5}, {4, 2}};
    for (const Case& c : cases) {
        Scripted s;
        s.clips = {Gops(300, 4), Gops(200, 6, 1000)};
        g_framesMade = 0;
        WithinBound("a slow player", [&](std::stop_token st) {
            DecodeAhead ahead(2, s.Source(), Limits(c.runs, 1, c.framesPerRun * kFrame), st);
            long long played = 0, most = 0;
            std::string error;
            for (int clip = 0; clip < 2; ++clip) {
                ASSERT_EQ(OpenNext(ahead, error), S_OK);
                codec::Frame frame;
                while (Next(ahead, frame, error) == S_OK) {
                    played += static_cast<long long>(frame.data.size());
                    std::this_thread::sleep_for(std::chrono::microseconds(100));  // lets the runs fill up
                    most = std::max(most, g_framesMade - played);
                }
            }
            EXPECT_EQ(played, 500 * static_cast<long long>(kFrame));
            // Each run's queue, plus the frame each decoder has made but not yet queued.
            EXPECT_LE(most, static_cast<long long>(c.runs * (c.framesPerRun + 1) * kFrame)) << c.runs;
        });
    }
}

TEST(DecodeAhead, FailuresComeBackWithTheirMessageAfterTheFramesBeforeThem) {
    struct Case {
        const char* name;
        int failOpen = -1, failAt = -1;  // sample of clip 1
        HRESULT hr;
        std::string error;
        size_t clipsPlayed;     // whole or in part
        size_t framesOfClip1;   // before the failure
    } cases[] = {
        {"a clip that cannot be opened", 1, -1, E_FAIL, "clip 1 cannot be opened", 1, 0},
        // Runs of clip 1 start at its samples 0, 8 and 16.
        {"a decoder that fails", -1, 13, E_FAIL, "scripted failure", 2, 12},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.clips = {Gops(24, 8), Gops(24, 8, 100), Gops(8, 8, 200)};
        s.failOpen = c.failOpen;
        if (c.failAt >= 0) s.clips[1][static_cast<size_t>(c.failAt)].data[0] = 'x';
        Played played;
        WithinBound(c.name, [&](std::stop_token st) {
            DecodeAhead ahead(3, s.Source(), Limits(2, 8), st);
            played = PlayAll(ahead, 3);
        });
        EXPECT_EQ(played.hr, c.hr) << c.name;
        EXPECT_EQ(played.error, c.error) << c.name;
        ASSERT_EQ(played.clips.size(), c.clipsPlayed) << c.name;
        EXPECT_EQ(played.clips[0], Numbers(s.clips[0])) << c.name;
        if (c.clipsPlayed > 1) {
            const std::vector<int> all = Numbers(s.clips[1]);
            EXPECT_EQ(played.clips[1], std::vector<int>(all.begin(), all.begin() + static_cast<long>(c.framesOfClip1)))
                << c.name;
        }
    }
}

// A player that goes on after a clip failed gets every frame of the clips
// after it: one clip's trouble stays in that clip.
TEST(DecodeAhead, TheClipsAfterAFailedOneAreDecodedAsEver) {
    for (const bool bOpen : {true, false}) {
        Scripted s;
        s.clips = {Gops(24, 8), Gops(24, 8, 100), Gops(24, 8, 200), Gops(8, 8, 300)};
        if (bOpen)
            s.failOpen = 1;
        else
            s.clips[1][13].data[0] = 'x';
        // A feeder that gave up at the failure would leave the player
        // waiting for ever: it is stopped after a bound instead.
        std::vector<std::vector<int>> played;
        WithinBound("the clips after a failed one", [&](std::stop_token st) {
            DecodeAhead ahead(4, s.Source(), Limits(2, 8), st);
            for (size_t c = 0; c < 4; ++c) {
                std::string error;
                played.emplace_back();
                if (FAILED(OpenNext(ahead, error))) continue;
                codec::Frame frame;
                while (Next(ahead, frame, error) == S_OK)
                    played.back().push_back(frame.data[1] | frame.data[2] << 8 | frame.data[3] << 16);
            }
        });
        ASSERT_EQ(played.size(), 4u);
        EXPECT_EQ(played[0], Numbers(s.clips[0])) << bOpen;
        EXPECT_EQ(played[1].size(), bOpen ? 0u : 12u) << bOpen;
        EXPECT_EQ(played[2], Numbers(s.clips[2])) << bOpen;
        EXPECT_EQ(played[3], Numbers(s.clips[3])) << bOpen;
    }
}

TEST(DecodeAhead, MovingOnDropsTheRestOfAClip) {
    Scripted s;
    s.clips = {Gops(400, 5), Gops(30, 5, 1000)};
    WithinBound("moving on", [&](std::stop_token st) {
        DecodeAhead ahead(2, s.Source(), Limits(3, 5), st);
        std::string error;
        ASSERT_EQ(OpenNext(ahead, error), S_OK);
        codec::Frame frame;
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(Next(ahead, frame, error), S_OK);
            EXPECT_EQ(frame.start, n);
        }
        ASSERT_EQ(OpenNext(ahead, error), S_OK);
        std::vector<int> second;
        while (Next(ahead, frame, error) == S_OK) second.push_back(static_cast<int>(frame.start));
        EXPECT_EQ(second, Numbers(s.clips[1]));
    });
}

// No thread to read or decode on, or no memory on one: the clip fails with
// E_OUTOFMEMORY after the frames decoded before, and so does every clip
// after it that was not read yet; nothing ends the process or hangs.
TEST(DecodeAhead, NoThreadOrNoMemoryFailsTheClipsNotYetRead) {
    struct Case {
        const char* name;
        std::function<void()> arm;  // once the clips are set up
        int throwAt;                // reading this sample of clip 0 throws
        std::string error;
        size_t framesOfClip0;  // before the failure
    } cases[] = {
        {"no thread", [] { rk::base::FailNextLaunches(1000); }, -1,
         "cannot start a thread: Resource temporarily unavailable", 0},
        {"no memory in a run", [] { rk::base::InjectFaults(rk::base::FaultSite::DecodeRun, 1); }, -1,
         "a clip could not be decoded: out of memory", 0},
        {"no memory in the feeder", [] {}, 13, "the clips could not be read: out of memory", 13},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.clips = {Gops(24, 8), Gops(24, 8, 100)};
        s.throwAt = c.throwAt;
        std::vector<int> frames;
        HRESULT hr0 = S_OK, hr1 = S_OK;
        std::string error0, error1;
        WithinBound(c.name, [&](std::stop_token st) {
            c.arm();
            DecodeAhead ahead(2, s.Source(), Limits(1, 0), st);  // one run at a time: the first fails
            rk::base::FailNextLaunches(0);
            hr0 = OpenNext(ahead, error0);
            codec::Frame frame;
            while (SUCCEEDED(hr0) && (hr0 = Next(ahead, frame, error0)) == S_OK)
                frames.push_back(frame.data[1] | frame.data[2] << 8 | frame.data[3] << 16);
            hr1 = OpenNext(ahead, error1);
            while (hr1 == S_OK) hr1 = Next(ahead, frame, error1);
        });
        rk::base::InjectFaults(rk::base::FaultSite::DecodeRun, 0);
        EXPECT_EQ(hr0, E_OUTOFMEMORY) << c.name;
        EXPECT_EQ(error0, c.error) << c.name;
        const std::vector<int> all = Numbers(s.clips[0]);
        EXPECT_EQ(frames, std::vector<int>(all.begin(), all.begin() + static_cast<long>(c.framesOfClip0))) << c.name;
        if (c.throwAt >= 0) {
            EXPECT_EQ(hr1, E_OUTOFMEMORY) << c.name << ": the next clip was not read";
            EXPECT_EQ(error1, c.error) << c.name;
        }
    }
}

// Samples without end; each read waits until `slow` says go (or stop).
class EndlessReader final : public SampleReader {
public:
    EndlessReader(std::stop_token st, bool slow) : m_st(st), m_slow(slow) { m_type = VideoType(MAKEFOURCC('W', 'M', 'V', '2')); }
    const codec::MediaType& StreamType() const override { return m_type; }
    HRESULT Read(codec::Packet& packet) override {
        while (m_slow && !m_st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_st.stop_requested()) return S_FALSE;
        packet = Sample(m_n % 5 == 0 ? 'k' : 'p', m_n, m_n);
        ++m_n;
        return S_OK;
    }

private:
    std::stop_token m_st;
    bool m_slow;
    codec::MediaType m_type;
    int m_n = 0;
};

TEST(DecodeAhead, StoppingEndsEveryThreadWhereverItWaits) {
    for (bool slowReader : {false, true}) {
        std::stop_source stop;
        ClipSource source;
        std::stop_source readers;  // ends the scripted reads once the test is over
        source.open = [&](size_t, std::unique_ptr<SampleReader>& out, std::string&) {
            out = std::make_unique<EndlessReader>(readers.get_token(), slowReader);
            return S_OK;
        };
        source.decoder = [](const codec::MediaType&, std::unique_ptr<codec::DecodeLoop>& out, std::string&) {
            out = std::make_unique<codec::DecodeLoop>(std::make_unique<ScriptedDecoder>());
            return S_OK;
        };
        rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, "stopping", [&] {
            DecodeAhead ahead(3, source, Limits(3, 5, 64), stop.get_token());
            std::string error;
            ASSERT_EQ(OpenNext(ahead, error), S_OK);
            codec::Frame frame;
            std::jthread stopper;
            if (!slowReader) {
                // Runs are full and waiting for the player.
                for (int n = 0; n < 20; ++n) ASSERT_EQ(Next(ahead, frame, error), S_OK);
                stop.request_stop();
            } else {
                // The player waits for a frame that does not come.
                stopper = std::jthread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    stop.request_stop();
                });
            }
            EXPECT_EQ(Next(ahead, frame, error), kStopped) << slowReader;
            EXPECT_EQ(OpenNext(ahead, error), kStopped) << slowReader;
            readers.request_stop();
        }, [&] {
            stop.request_stop();
            readers.request_stop();
        });  // every thread joined: the test ends
    }
}

// ---- real files ----------------------------------------------------------

// One decoder through the whole clip, as the render engine decoded before
// decoding ahead: the reference.
std::vector<codec::Frame> DecodeStraight(const std::string& path, const GUID& major, const codec::MediaType* output) {
    std::vector<codec::Frame> frames;
    ClipReader reader;
    std::string error;
    if (FAILED(reader.Open(path, major, error))) return frames;
    std::unique_ptr<codec::DecodeLoop> loop;
    if (FAILED(MakeClipDecoder(reader.StreamType(), major, output, loop, error))) return frames;
    codec::Frame frame;
    while (loop->Next(frame, [&](codec::Packet& p) { return reader.Read(p); }) == S_OK) frames.push_back(frame);
    return frames;
}

TEST(DecodeAhead, RealClipsGiveTheFramesOfOneDecoderThroughEachClip) {
    rk::testsupport::TempDir dir;
    const std::string video = "-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 ";
    struct Case {
        const char* name;
        std::string args;
        const char* file;
        bool bVideo;
        bool bCuts;
        bool bDamaged = false;  // bytes overwritten in the middle of the packets
    } cases[] = {
        {"WMV2", video + "-c:v wmv2 -g 5", "wmv2.wmv", true, true},
        {"damaged WMV2", video + "-c:v wmv2 -g 5", "damaged.wmv", true, true, true},
        {"WMV1", video + "-c:v wmv1 -g 4", "wmv1.wmv", true, true},
        {"MS-MPEG4 v3", video + "-c:v msmpeg4 -g 7", "mp43.wmv", true, true},
        {"Motion JPEG", video + "-c:v mjpeg", "mjpeg.avi", true, true},
        {"MPEG-4 with B-frames", video + "-c:v mpeg4 -g 6 -bf 2", "mpeg4.mp4", true, false},
        {"WMA", "-f lavfi -i sine=frequency=500:duration=3 -c:a wmav2", "sound.wma", false, false},
    };
    const codec::MediaType group = codec::Yuv420Type(48, 32, 0);
    for (const Case& c : cases) {
        const std::string path = dir / c.file;
        ASSERT_TRUE(rk::testsupport::MakeMedia(c.args, path)) << c.name;
        const GUID major = c.bVideo ? MEDIATYPE_Video : MEDIATYPE_Audio;
        const codec::MediaType* output = c.bVideo ? &group : nullptr;
        std::vector<codec::Frame> intact;
        if (c.bDamaged) {
            intact = DecodeStraight(path, major, output);
            const auto size = static_cast<std::streamoff>(std::filesystem::file_size(path));
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            for (std::streamoff at : {size * 3 / 10, size / 2, size * 7 / 10}) {
                f.seekp(at);
                f.write(std::string(40, '\xff').data(), 40);
            }
        }
        rk::io::sharing::ForgetFirstStamps();  // decoded again as the file it now is
        const std::vector<codec::Frame> straight = DecodeStraight(path, major, output);
        ASSERT_GT(straight.size(), 10u) << c.name;
        if (c.bDamaged) {
            bool bSame = intact.size() == straight.size();
            for (size_t n = 0; bSame && n < straight.size(); ++n) bSame = intact[n].data == straight[n].data;
            EXPECT_FALSE(bSame) << "the damage shows";
        }

        AheadLimits limits = Limits(3, 3, 8 * straight.front().data.size());
        WithinBound(c.name, [&](std::stop_token st) {
            DecodeAhead ahead(2, FileClips({path, path}, major, output), limits, st);
            for (int clip = 0; clip < 2; ++clip) {
                std::string error;
                ASSERT_EQ(OpenNext(ahead, error), S_OK) << c.name << ": " << error;
                codec::Frame frame;
                size_t n = 0;
                HRESULT hr;
                while ((hr = Next(ahead, frame, error)) == S_OK) {
                    ASSERT_LT(n, straight.size()) << c.name;
                    EXPECT_EQ(frame.start, straight[n].start) << c.name << " frame " << n;
                    EXPECT_TRUE(frame.data == straight[n].data) << c.name << " frame " << n;
                    ++n;
                }
                EXPECT_EQ(hr, S_FALSE) << c.name << ": " << error;
                EXPECT_EQ(n, straight.size()) << c.name;
            }
            if (c.bCuts)
                EXPECT_GT(ahead.RunsStarted(), 4u) << c.name;
            else
                EXPECT_EQ(ahead.RunsStarted(), 2u) << c.name;
        });
    }
}

}  // namespace
}  // namespace rk::des
