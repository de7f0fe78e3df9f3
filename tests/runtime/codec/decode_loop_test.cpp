// The shared send/receive rules over a scripted decoder: which codec
// results mean "dropped", "needs more input", "drained" or a failure, and
// that pulling always ends. Each sample's first byte tells the fake what to
// do with it: 'g' gives a frame, 'b' gives a frame the codec then rejects,
// 'd' is damaged, 'm' runs out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/codec/decode_loop.h"
#include "runtime/codec/status.h"

namespace rk::codec {
namespace {

class FakeDecoder : public Decoder {
public:
    // What the calls did, in order: S<byte> Send, R<+|-|.> Receive (frame,
    // rejected frame, nothing), E end of stream, F flush.
    std::string log;
    HRESULT endResult = S_OK;

    const MediaType& InputType() const override { return m_type; }
    const std::vector<MediaType>& OutputTypes() const override { return m_types; }
    HRESULT SetOutputType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT SetOutputType(const MediaType&) override { return S_OK; }
    const MediaType& OutputType() const override { return m_type; }

    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool, bool) override {
        if (size == 0) return S_OK;
        log += 'S';
        log += static_cast<char>(data[0]);
        switch (data[0]) {
        case 'd': return E_INVALID_DATA;
        case 'm': return E_OUTOFMEMORY;
        default: m_held.push_back({data[0], start}); return S_OK;
        }
    }
    HRESULT Send(const Packet& packet) override {
        return Send(packet.data.data(), packet.data.size(), packet.start, packet.keyFrame, packet.hasTime);
    }
    // Frames come out one sample late; the end of the stream releases the last.
    HRESULT SendEndOfStream() override {
        log += 'E';
        m_ended = true;
        return endResult;
    }
    HRESULT Receive(Frame& frame) override {
        const size_t ready = m_ended ? m_held.size() : (m_held.size() > 1 ? 1 : 0);
        if (ready == 0) {
            log += "R.";
            return S_FALSE;
        }
        const Held h = m_held.front();
        m_held.erase(m_held.begin());
        if (h.kind == 'b') {
            log += "R-";
            return E_INVALID_DATA;
        }
        log += "R+";
        frame = Frame{};
        frame.start = h.start;
        return S_OK;
    }
    void Flush() override {
        log += 'F';
        m_held.clear();
        m_ended = false;
    }
    const std::string& LastError() const override { return m_error; }

private:
    struct Held {
        BYTE kind;
        REFERENCE_TIME start;
    };
    MediaType m_type;
    std::vector<MediaType> m_types;
    std::vector<Held> m_held;
    bool m_ended = false;
    std::string m_error = "fake failure";
};

Packet Sample(char kind, REFERENCE_TIME start) {
    Packet p;
    p.data = {static_cast<BYTE>(kind)};
    p.start = start;
    return p;
}

struct Loop {
    FakeDecoder* fake;
    DecodeLoop loop;
    Loop() : Loop(std::make_unique<FakeDecoder>()) {}

private:
    explicit Loop(std::unique_ptr<FakeDecoder> d) : fake(d.get()), loop(std::move(d)) {}
};

TEST(DecodeLoop, SendAndEndMapTheCodecResults) {
    struct Case {
        char kind;
        HRESULT want;
    };
    for (const Case c : {Case{'g', S_OK}, Case{'d', S_FALSE}, Case{'m', E_OUTOFMEMORY}}) {
        Loop l;
        EXPECT_EQ(l.loop.Send(Sample(c.kind, 0)), c.want) << c.kind;
        const BYTE raw = static_cast<BYTE>(c.kind);
        EXPECT_EQ(l.loop.Send(&raw, 1, 0, true, true), c.want) << c.kind;
    }
    for (const HRESULT end : {S_OK, E_INVALID_DATA, E_OUTOFMEMORY}) {
        Loop l;
        l.fake->endResult = end;
        EXPECT_EQ(l.loop.SendEndOfStream(), end == E_INVALID_DATA ? S_OK : end);
        EXPECT_TRUE(l.loop.Ended());
    }
}

TEST(DecodeLoop, RejectedFrameCountsAsNeedingInput) {
    Loop l;
    ASSERT_EQ(l.loop.Send(Sample('b', 0)), S_OK);
    ASSERT_EQ(l.loop.SendEndOfStream(), S_OK);
    Frame f;
    EXPECT_EQ(l.loop.Receive(f), S_FALSE);
    EXPECT_EQ(l.fake->log, "SbER-");
}

// Pulling from a reader: every case ends (S_FALSE or a failure) within a
// bounded number of calls, damaged samples are dropped without a Receive in
// between, and the reader is not asked again once it had nothing.
TEST(DecodeLoop, NextPullsUntilDrained) {
    struct Case {
        const char* samples;
        HRESULT end;
        std::vector<REFERENCE_TIME> frames;
        HRESULT last;
        const char* log;
    };
    const Case cases[] = {
        {"", S_OK, {}, S_FALSE, "R.ER."},
        {"gg", S_OK, {0, 1}, S_FALSE, "R.SgR.SgR+R.ER+R."},
        {"gddg", S_OK, {0, 3}, S_FALSE, "R.SgR.SdSdSgR+R.ER+R."},
        {"ddd", S_OK, {}, S_FALSE, "R.SdSdSdER."},
        {"gbg", S_OK, {0, 2}, S_FALSE, "R.SgR.SbR+R.SgR-ER+R."},
        {"gg", E_INVALID_DATA, {0, 1}, S_FALSE, "R.SgR.SgR+R.ER+R."},
        {"gg", E_OUTOFMEMORY, {0}, E_OUTOFMEMORY, "R.SgR.SgR+R.E"},
        {"gmg", S_OK, {}, E_OUTOFMEMORY, "R.SgR.Sm"},
    };
    for (const Case& c : cases) {
        Loop l;
        l.fake->endResult = c.end;
        const std::string samples = c.samples;
        size_t next = 0;
        int readsAfterEnd = 0;
        auto read = [&](Packet& p) {
            if (next >= samples.size()) {
                ++readsAfterEnd;
                return S_FALSE;
            }
            p = Sample(samples[next], static_cast<REFERENCE_TIME>(next));
            ++next;
            return S_OK;
        };
        std::vector<REFERENCE_TIME> got;
        HRESULT hr = S_OK;
        for (int round = 0; round < 20 && hr == S_OK; ++round) {
            Frame f;
            hr = l.loop.Next(f, read);
            if (hr == S_OK) got.push_back(f.start);
        }
        EXPECT_EQ(hr, c.last) << c.samples;
        EXPECT_EQ(got, c.frames) << c.samples;
        EXPECT_EQ(l.fake->log, c.log) << c.samples;
        EXPECT_LE(readsAfterEnd, 1) << c.samples;
        if (hr == S_FALSE) {
            Frame f;
            EXPECT_EQ(l.loop.Next(f, read), S_FALSE) << c.samples;
            EXPECT_LE(readsAfterEnd, 1) << c.samples;
        }
    }
}

TEST(DecodeLoop, FlushStartsOver) {
    Loop l;
    auto none = [](Packet&) { return S_FALSE; };
    Frame f;
    ASSERT_EQ(l.loop.Next(f, none), S_FALSE);
    l.loop.Flush();
    EXPECT_FALSE(l.loop.Ended());
    std::vector<char> samples = {'g'};
    auto one = [&](Packet& p) {
        if (samples.empty()) return S_FALSE;
        p = Sample(samples.back(), 7);
        samples.pop_back();
        return S_OK;
    };
    ASSERT_EQ(l.loop.Next(f, one), S_OK);
    EXPECT_EQ(f.start, 7);
    EXPECT_EQ(l.fake->log, "R.ER.FR.SgR.ER+");
}

}  // namespace
}  // namespace rk::codec
