// The muxer: packets of all streams go to the file in time order whatever
// order the encoder threads hand them over; the file appears under its name
// only once every stream ended; a cancelled or failed output leaves the
// target as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "runtime/asfwriter/muxer.h"
#include "runtime/codec/encoder.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/media.h"
#include "tests/support/probe.h"

namespace {

using rk::asfwriter::Muxer;
using rk::base::Flow;

// Two streams with real compressed types, so the file is a valid ASF file.
rk::asf::WriterConfig Config() {
    rk::asf::WriterConfig config;
    std::unique_ptr<rk::codec::Encoder> audio;
    rk::codec::AudioEncoderSettings s;
    s.rate = 22050;
    s.channels = 1;
    s.bitrate = 32000;
    if (FAILED(rk::codec::Encoder::CreateAudio(s, audio))) return config;
    for (std::uint16_t number : {1, 2}) {
        AM_MEDIA_TYPE mt{};
        audio->CompressedType().CopyTo(mt);
        rk::asf::StreamProps props;
        rk::asf::StreamFromMediaType(mt, props);
        CoTaskMemFree(mt.pbFormat);
        props.number = number;
        props.bufferSizeMs = 1000;
        config.streams.push_back(props);
    }
    return config;
}

rk::codec::Packet At(REFERENCE_TIME ms) {
    rk::codec::Packet p;
    p.start = ms * 10000;
    p.duration = 10000;
    p.keyFrame = true;
    p.data.assign(64, static_cast<BYTE>(ms));
    return p;
}

TEST(MuxerTest, PacketsAreWrittenInTimeOrderAndTheFileAppearsWhenAllStreamsEnded) {
    rk::testsupport::TempDir dir;
    const std::string target = dir / "out.wma";
    Muxer muxer(Config(), {1, 2});
    ASSERT_HRESULT_SUCCEEDED(muxer.Open(target));
    // A push that waits for room it never gets fails the case.
    rk::testsupport::FinishesWithin(
        rk::testsupport::kHangBound, "the pushes",
        [&] {
            // Stream 0 runs ahead of stream 1, which sends late and ends first.
            for (REFERENCE_TIME ms : {0, 100, 200, 300}) ASSERT_EQ(muxer.Push(0, At(ms)), Flow::Ok);
            for (REFERENCE_TIME ms : {50, 150}) ASSERT_EQ(muxer.Push(1, At(ms)), Flow::Ok);
            ASSERT_EQ(muxer.End(1), Flow::Ok);
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_FALSE(muxer.Done());
            ASSERT_EQ(muxer.Push(0, At(400)), Flow::Ok);
            ASSERT_EQ(muxer.End(0), Flow::Ok);
        },
        [&] { muxer.Cancel(); });
    EXPECT_TRUE(muxer.Done());

    rk::asf::Reader reader;
    ASSERT_HRESULT_SUCCEEDED(reader.Open(target)) << reader.LastError();
    std::vector<std::pair<int, std::int64_t>> order;
    rk::asf::MediaObject object;
    while (reader.ReadObject(object) == S_OK) order.emplace_back(object.streamNumber, object.presentationTime / 10000);
    EXPECT_EQ(order, (std::vector<std::pair<int, std::int64_t>>{{1, 0}, {2, 50}, {1, 100}, {2, 150}, {1, 200}, {1, 300}, {1, 400}}));
}

TEST(MuxerTest, ACancelledOutputLeavesTheTargetAsItWas) {
    rk::testsupport::TempDir dir;
    const std::string target = dir / "kept.wma";
    std::ofstream(target) << "before";
    {
        Muxer muxer(Config(), {1, 2});
        ASSERT_HRESULT_SUCCEEDED(muxer.Open(target));
        ASSERT_EQ(muxer.Push(0, At(0)), Flow::Ok);
        ASSERT_EQ(muxer.End(0), Flow::Ok);
        EXPECT_EQ(muxer.Push(0, At(10)), Flow::End) << "stream 0 has ended";
        EXPECT_EQ(muxer.End(0), Flow::End);
        muxer.Cancel();
        EXPECT_EQ(muxer.Push(1, At(10)), Flow::Stopped);
        EXPECT_EQ(muxer.End(1), Flow::Stopped);
        EXPECT_EQ(muxer.Status(), S_OK) << "stopped is no failure";
        EXPECT_FALSE(muxer.Done());
    }
    EXPECT_EQ(rk::testsupport::ReadString(target), "before");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file stays behind
}

// True once `done` holds, false when it did not within the hang bound.
template <class Pred>
bool Eventually(Pred done) {
    const auto until = std::chrono::steady_clock::now() + rk::testsupport::kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MuxerTest, AStreamRunningAheadWaitsWhileTheWriterHoldsItsBoundThenGoesOn) {
    rk::testsupport::TempDir dir;
    const std::string target = dir / "out.wma";
    Muxer muxer(Config(), {1, 2});
    ASSERT_HRESULT_SUCCEEDED(muxer.Open(target));
    constexpr size_t kAhead = Muxer::kMaxQueued + 20;
    std::atomic<size_t> pushed{0};
    std::atomic<HRESULT> failure{S_OK};
    std::jthread ahead([&] {
        for (size_t n = 0; n < kAhead; ++n) {
            if (muxer.Push(0, At(static_cast<REFERENCE_TIME>(n))) != Flow::Ok) {
                failure = E_FAIL;
                return;
            }
            ++pushed;
        }
    });
    const bool filled = Eventually([&] { return pushed >= Muxer::kMaxQueued || FAILED(failure.load()); });
    // Stream 1 has sent nothing, so stream 0 must stay at its bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(filled);
    EXPECT_EQ(pushed.load(), Muxer::kMaxQueued) << "the stream ran past its bound";
    // A later packet of stream 1 lets stream 0's out, and stream 0 goes on.
    Flow later = Flow::Failed;
    rk::testsupport::FinishesWithin(
        rk::testsupport::kHangBound, "stream 1's push", [&] { later = muxer.Push(1, At(100000)); },
        [&] { muxer.Cancel(); });
    ASSERT_EQ(later, Flow::Ok);
    const bool caughtUp = Eventually([&] { return pushed == kAhead || FAILED(failure.load()); });
    if (!caughtUp) muxer.Cancel();
    ASSERT_TRUE(caughtUp) << "stream 0 stayed blocked after stream 1 caught up";
    ahead.join();
    ASSERT_HRESULT_SUCCEEDED(failure.load());
    ASSERT_EQ(muxer.End(0), Flow::Ok);
    ASSERT_EQ(muxer.End(1), Flow::Ok);
    EXPECT_TRUE(muxer.Done());
    EXPECT_EQ(rk::testsupport::FrameMd5Lines(target).size(), kAhead + 1) << "every packet in the file";
}

TEST(MuxerTest, AnUnknownStreamIsRefused) {
    rk::testsupport::TempDir dir;
    Muxer muxer(Config(), {1, 2});
    ASSERT_HRESULT_SUCCEEDED(muxer.Open(dir / "x.wma"));
    EXPECT_EQ(muxer.Push(2, At(0)), Flow::Failed);
    EXPECT_EQ(muxer.Status(), E_INVALIDARG);
    EXPECT_EQ(muxer.LastError(), "no stream 2 in the output");
    // The failure stays: every stream is refused from then on.
    EXPECT_EQ(muxer.End(5), Flow::Failed);
    EXPECT_EQ(muxer.Push(0, At(0)), Flow::Failed);
    EXPECT_EQ(muxer.Status(), E_INVALIDARG);
}

}  // namespace
