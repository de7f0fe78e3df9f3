// Chunks encoded side by side: one packet per slot in timeline order, a key
// frame at each chunk's start, borders that ffmpeg decodes without error,
// the same bytes however many chunks are in flight and however few pictures
// they may hold, the pictures held within that bound, the profile's bit
// rate kept, and failures that stop the stream instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "runtime/asfwriter/chunked_video_encoder.h"
#include "runtime/base/fault_injection.h"
#include "runtime/base/thread_launcher.h"
#include "tests/support/bounded_wait.h"
#include "tests/runtime/codec/avi_file.h"
#include "tests/support/media.h"
#include "tests/support/support.h"

namespace {

using rk::asfwriter::ChunkedVideoEncoder;
using rk::codec::Packet;

constexpr LONG kW = 160, kH = 120;
constexpr REFERENCE_TIME kFrame = 333333;

rk::codec::VideoEncoderSettings Settings() {
    rk::codec::VideoEncoderSettings s;
    s.width = kW;
    s.height = kH;
    s.avgTimePerFrame = kFrame;
    s.bitrate = 300000;
    s.input = rk::codec::Yuv420Type(kW, kH, kFrame);
    return s;
}

// Picture t in I420: a texture that moves, over a brightness that rises
// with t, so order and loss show in the mean luma and the codec has work.
std::shared_ptr<const std::vector<BYTE>> Picture(int t, LONG w = kW, LONG h = kH) {
    std::vector<BYTE> p(static_cast<size_t>(w) * h * 3 / 2, 128);
    const int base = 40 + (t % 60) * 2;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<BYTE>(base + (((x + 2 * t) * 7) ^ (y * 13)) % 40);
    return std::make_shared<const std::vector<BYTE>>(std::move(p));
}
// As ffmpeg's full-range grey gives it.
double MeanLuma(int t) {
    auto p = Picture(t);
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) sum += (*p)[i];
    return (sum / (kW * kH) - 16) * 255 / 219;
}

rk::codec::MediaType StreamType() {
    std::unique_ptr<rk::codec::Encoder> e;
    EXPECT_HRESULT_SUCCEEDED(rk::codec::Encoder::CreateVideo(Settings(), e));
    return e ? e->CompressedType() : rk::codec::MediaType();
}

constexpr size_t kPictureBytes = static_cast<size_t>(kW) * kH * 3 / 2;

// Slot n shows picture n / repeat. A stream that does not end within the
// hang bound fails the case with a message.
HRESULT Encode(ChunkedVideoEncoder::Plan plan, long long slots, int repeat, std::vector<Packet>& out,
               rk::codec::MediaType type = StreamType(), const rk::codec::VideoEncoderSettings& settings = Settings()) {
    HRESULT hr = E_FAIL;
    rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, "the chunked stream", [&] {
        ChunkedVideoEncoder chunked(settings, type, plan, [&](Packet&& p) {
            out.push_back(std::move(p));
            return S_OK;
        });
        std::shared_ptr<const std::vector<BYTE>> picture;
        for (long long n = 0; n < slots; ++n) {
            if (n % repeat == 0) picture = Picture(static_cast<int>(n / repeat));
            hr = chunked.Put(n, picture);
            if (FAILED(hr)) return;
        }
        hr = chunked.Finish();
    });
    return hr;
}

TEST(ChunkedVideoEncoderTest, PlansFollowTheWorkersTheKeyFrameSpacingAndThePictureSize) {
    struct Case {
        const char* name;
        LONG width, height;
        REFERENCE_TIME spacing;
        unsigned workers;
        long long chunkSlots;
        size_t inFlight;
    };
    const Case cases[] = {
        {"640x480, key frames every 5 s: chunks of 2.5 s; 10 workers, the pictures' budget keeps 6 busy", 640, 480, 0,
         10, 75, 6},
        {"640x480, 2 workers", 640, 480, 0, 2, 75, 2},
        {"640x480, 1 worker: the chunk being filled and one more", 640, 480, 0, 1, 75, 2},
        {"320x240, 16 workers", 320, 240, 0, 16, 75, 16},
        {"key frames every 3 s: two chunks of 1.5 s", 640, 480, 30000000, 16, 45, 10},
        {"key frames every second: one chunk, more workers", 640, 480, 10000000, 16, 30, 16},
        {"key frames every 10 frames", 320, 240, 3333330, 16, 10, 16},
        {"1920x1080: shorter chunks, fewer workers", 1920, 1080, 0, 16, 21, 3},
        {"1920x1080 on one worker: chunks as long", 1920, 1080, 0, 1, 21, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Settings();
        s.width = c.width;
        s.height = c.height;
        s.keyFrameSpacing = c.spacing;
        const auto plan = ChunkedVideoEncoder::PlanFor(s, c.workers);
        EXPECT_EQ(plan.chunkSlots, c.chunkSlots);
        EXPECT_EQ(plan.inFlight, c.inFlight);
        EXPECT_EQ(plan.pictureBytes, size_t{72} << 20);
    }
}

TEST(ChunkedVideoEncoderTest, ChunksJoinInOrderWithAKeyFrameAtEachAndDecodeCleanly) {
    std::vector<Packet> packets;
    // 50 slots in chunks of 15 (the last one short), as a profile with a key
    // frame every half second has them, pictures shown twice.
    auto s = Settings();
    s.keyFrameSpacing = 15 * kFrame;
    const auto plan = ChunkedVideoEncoder::PlanFor(s, 3);
    ASSERT_EQ(plan.chunkSlots, 15);
    ASSERT_HRESULT_SUCCEEDED(Encode(plan, 50, 2, packets, StreamType(), s));
    ASSERT_EQ(packets.size(), 50u);
    for (size_t n = 0; n < packets.size(); ++n) {
        EXPECT_EQ(packets[n].start, static_cast<REFERENCE_TIME>(n) * kFrame) << n;
        if (n % 15 == 0) {
            EXPECT_TRUE(packets[n].keyFrame) << n;
        }
    }
    rk::testsupport::TempDir dir;
    const std::string avi = dir / "v.avi";
    ASSERT_TRUE(rk::codec::test::WriteAvi(avi, StreamType(), packets));
    EXPECT_EQ(rk::testsupport::DecodeErrors(avi), "");
    const std::vector<double> luma = rk::testsupport::DecodeLuma(avi, 30);
    ASSERT_EQ(luma.size(), 50u);
    // A chunk out of place or lost shows 7 pictures, 16 levels, away or
    // more. Each chunk's key frame takes half of its share of the rate here,
    // so its last pictures are starved and lag the rising brightness by up
    // to 5 levels (4.8 at the most).
    for (size_t n = 0; n < luma.size(); ++n) EXPECT_NEAR(luma[n], MeanLuma(static_cast<int>(n / 2)), 5.0) << n;
}

TEST(ChunkedVideoEncoderTest, TheBytesDoNotDependOnHowManyChunksAreInFlight) {
    std::vector<Packet> two;
    ASSERT_HRESULT_SUCCEEDED(Encode({12, 2}, 40, 1, two));
    const ChunkedVideoEncoder::Plan others[] = {
        {12, 5},
        {12, 5, kPictureBytes},       // each chunk waits until nothing is held
        {12, 5, 20 * kPictureBytes},  // a chunk and a bit
    };
    for (const auto& plan : others) {
        SCOPED_TRACE(testing::Message() << plan.inFlight << " in flight, " << plan.pictureBytes << " bytes");
        std::vector<Packet> other;
        ASSERT_HRESULT_SUCCEEDED(Encode(plan, 40, 1, other));
        ASSERT_EQ(two.size(), other.size());
        for (size_t n = 0; n < two.size(); ++n) EXPECT_EQ(two[n].data, other[n].data) << n;
    }
}

// Pictures are made far faster than encoded, so without the bound the five
// chunks in flight would hold nearly all their pictures at once. Each
// encoder may keep the last picture it was given a little longer.
TEST(ChunkedVideoEncoderTest, ThePicturesHeldStayWithinTheBudget) {
    const ChunkedVideoEncoder::Plan plan{10, 5, 20 * kPictureBytes};
    std::atomic<int> live{0}, most{0};
    {
        ChunkedVideoEncoder chunked(Settings(), StreamType(), plan, [](Packet&&) { return S_OK; });
        for (long long n = 0; n < 100; ++n) {
            auto picture = Picture(static_cast<int>(n));
            const int now = live.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::shared_ptr<const std::vector<BYTE>> counted(picture.get(), [&live, picture](const std::vector<BYTE>*) {
                live.fetch_sub(1);
            });
            picture.reset();
            ASSERT_HRESULT_SUCCEEDED(chunked.Put(n, std::move(counted)));
        }
        ASSERT_HRESULT_SUCCEEDED(chunked.Finish());
    }
    EXPECT_EQ(live.load(), 0);
    EXPECT_LE(most.load(), 20 + static_cast<int>(plan.inFlight) * 2);
    EXPECT_GT(most.load(), 10);  // the chunks did run side by side
}

TEST(ChunkedVideoEncoderTest, ThirtySecondsKeepTheBitRateWithinFivePercent) {
    std::vector<Packet> packets;
    const auto plan = ChunkedVideoEncoder::PlanFor(Settings(), 4);
    ASSERT_HRESULT_SUCCEEDED(Encode(plan, 900, 1, packets));
    ASSERT_EQ(packets.size(), 900u);
    double bytes = 0;
    for (const Packet& p : packets) bytes += static_cast<double>(p.data.size());
    const double rate = bytes * 8 / 30;
    EXPECT_NEAR(rate, Settings().bitrate, 0.05 * Settings().bitrate);
}

TEST(ChunkedVideoEncoderTest, ChunksKeepTheBitRateFromRichToPoorPictures) {
    // Few bits a pixel as in the stock profiles, and many; 10 s in chunks of
    // 2.5 s, with a cut (the brightness falls back) every 60 pictures.
    struct Case {
        const char* name;
        LONG width, height;
        REFERENCE_TIME frame;
        DWORD bitrate;
    };
    const Case cases[] = {
        {"176x144 15 fps 80 kbit/s", 176, 144, 666667, 80000},
        {"320x240 25 fps 300 kbit/s", 320, 240, 400000, 300000},
        {"640x480 30 fps 1500 kbit/s", 640, 480, 333333, 1500000},
        {"160x120 30 fps 300 kbit/s", 160, 120, 333333, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rk::codec::VideoEncoderSettings s;
        s.width = c.width;
        s.height = c.height;
        s.avgTimePerFrame = c.frame;
        s.bitrate = c.bitrate;
        s.input = rk::codec::Yuv420Type(c.width, c.height, c.frame);
        std::unique_ptr<rk::codec::Encoder> e;
        ASSERT_HRESULT_SUCCEEDED(rk::codec::Encoder::CreateVideo(s, e));
        double bytes = 0;
        ChunkedVideoEncoder chunked(s, e->CompressedType(), ChunkedVideoEncoder::PlanFor(s, 4), [&](Packet&& p) {
            bytes += static_cast<double>(p.data.size());
            return S_OK;
        });
        const long long slots = 100000000 / c.frame;
        for (long long n = 0; n < slots; ++n)
            ASSERT_HRESULT_SUCCEEDED(chunked.Put(n, Picture(static_cast<int>(n), c.width, c.height)));
        ASSERT_HRESULT_SUCCEEDED(chunked.Finish());
        const double rate = bytes * 8 / (static_cast<double>(slots * c.frame) / 1e7);
        EXPECT_NEAR(rate, c.bitrate, 0.05 * c.bitrate);
    }
}

// A texture that moves over a steady brightness: no cuts.
std::shared_ptr<const std::vector<BYTE>> Moving(int t, LONG w, LONG h, int brightness = 100) {
    std::vector<BYTE> p(static_cast<size_t>(w) * h * 3 / 2, 128);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<BYTE>(brightness + (((x + 2 * t) * 7) ^ (y * 13)) % 40);
    return std::make_shared<const std::vector<BYTE>>(std::move(p));
}

rk::codec::VideoEncoderSettings SettingsOf(LONG w, LONG h, REFERENCE_TIME frame, DWORD bitrate) {
    rk::codec::VideoEncoderSettings s;
    s.width = w;
    s.height = h;
    s.avgTimePerFrame = frame;
    s.bitrate = bitrate;
    s.input = rk::codec::Yuv420Type(w, h, frame);
    return s;
}

HRESULT EncodeWith(const rk::codec::VideoEncoderSettings& s, long long slots,
                   const std::function<std::shared_ptr<const std::vector<BYTE>>(long long)>& picture,
                   std::vector<Packet>& out) {
    std::unique_ptr<rk::codec::Encoder> e;
    HRESULT hr = rk::codec::Encoder::CreateVideo(s, e);
    if (FAILED(hr)) return hr;
    ChunkedVideoEncoder chunked(s, e->CompressedType(), ChunkedVideoEncoder::PlanFor(s, 4), [&](Packet&& p) {
        out.push_back(std::move(p));
        return S_OK;
    });
    for (long long n = 0; n < slots && SUCCEEDED(hr); ++n) hr = chunked.Put(n, picture(n));
    return SUCCEEDED(hr) ? chunked.Finish() : hr;
}

// A fresh rate control misjudges its first pictures: without a lead-in the
// pictures after each chunk's key frame got a fraction of their share.
TEST(ChunkedVideoEncoderTest, TheFirstPicturesOfAChunkGetTheirShare) {
    const auto s = SettingsOf(320, 240, 400000, 300000);  // few bits a pixel, as in the stock profiles
    std::vector<Packet> packets;
    ASSERT_HRESULT_SUCCEEDED(
        EncodeWith(s, 250, [&](long long n) { return Moving(static_cast<int>(n), s.width, s.height); }, packets));
    ASSERT_EQ(packets.size(), 250u);
    const auto L = static_cast<size_t>(ChunkedVideoEncoder::PlanFor(s, 4).chunkSlots);  // no cuts here
    ASSERT_GE(L, 40u);
    // The pictures' sizes vary a lot here (the codec makes some of them key
    // frames of its own): their mean over the first 10 after the chunk's key
    // frame against the mean over the chunk's second half.
    auto mean = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t n = from; n < to; ++n) sum += static_cast<double>(packets[n].data.size());
        return sum / static_cast<double>(to - from);
    };
    for (size_t begin = L; begin + L <= packets.size(); begin += L)  // the whole chunks after the first
        EXPECT_GE(2 * mean(begin + 1, begin + 11), mean(begin + L / 2, begin + L)) << "the chunk from " << begin;
}

// A cut in a chunk's second half begins the next chunk, with its key frame;
// one in the first half does not. Chunks are 20 pictures here.
TEST(ChunkedVideoEncoderTest, ACutLateInAChunkBeginsTheNext) {
    auto s = SettingsOf(kW, kH, kFrame, 300000);
    s.keyFrameSpacing = 20 * kFrame;
    ASSERT_EQ(ChunkedVideoEncoder::PlanFor(s, 4).chunkSlots, 20);
    std::vector<Packet> packets;
    // Cuts at 14 (of the chunk from 0) and 40 (6 into the chunk from 34).
    auto picture = [&](long long n) {
        const int brightness = n < 14 ? 40 : n < 40 ? 170 : 90;
        return Moving(static_cast<int>(n), kW, kH, brightness);
    };
    ASSERT_HRESULT_SUCCEEDED(EncodeWith(s, 70, picture, packets));
    ASSERT_EQ(packets.size(), 70u);
    for (size_t n : {0, 14, 34, 54}) EXPECT_TRUE(packets[n].keyFrame) << n;
    for (size_t n : {20, 60}) EXPECT_FALSE(packets[n].keyFrame) << n;
    rk::testsupport::TempDir dir;
    const std::string avi = dir / "v.avi";
    ASSERT_TRUE(rk::codec::test::WriteAvi(avi, packets.front().data.empty() ? rk::codec::MediaType() : [&] {
        std::unique_ptr<rk::codec::Encoder> e;
        EXPECT_HRESULT_SUCCEEDED(rk::codec::Encoder::CreateVideo(s, e));
        return e ? e->CompressedType() : rk::codec::MediaType();
    }(), packets));
    EXPECT_EQ(rk::testsupport::DecodeErrors(avi), "");
}

TEST(ChunkedVideoEncoderTest, FailuresStopTheStream) {
    // Private data unlike the stream's.
    rk::codec::MediaType other = StreamType();
    auto vih = *other.VideoInfo();
    const BYTE extra[4] = {1, 2, 3, 4};
    other.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih}, extra);
    std::vector<Packet> packets;
    EXPECT_EQ(Encode({10, 3}, 30, 1, packets, other), E_FAIL);
    EXPECT_TRUE(packets.empty());

    // The sink's failure comes back and nothing more is handed over.
    int handed = 0;
    {
        ChunkedVideoEncoder chunked(Settings(), StreamType(), {5, 2}, [&](Packet&&) {
            ++handed;
            return E_ABORT;
        });
        HRESULT hr = S_OK;
        for (long long n = 0; n < 40 && SUCCEEDED(hr); ++n) hr = chunked.Put(n, Picture(0));
        if (SUCCEEDED(hr)) hr = chunked.Finish();
        EXPECT_EQ(hr, E_ABORT);
    }
    EXPECT_EQ(handed, 1);

    // Dropped half way: the workers end without a Finish.
    ChunkedVideoEncoder chunked(Settings(), StreamType(), {10, 3}, [](Packet&&) { return S_OK; });
    for (long long n = 0; n < 25; ++n) ASSERT_HRESULT_SUCCEEDED(chunked.Put(n, Picture(static_cast<int>(n))));
}

// No memory in a chunk's worker, or no thread to encode on: the stream
// fails with E_OUTOFMEMORY, in bounded time, and nothing is handed over;
// also when the chunks' pictures fill the budget, so that the filling
// thread waits for room the failed chunk never gives back.
TEST(ChunkedVideoEncoderTest, NoMemoryOrNoThreadFailsTheStreamCleanly) {
    struct Case {
        const char* name;
        std::function<void(int)> arm;  // arms (n > 0) or disarms (0) the failure
        ChunkedVideoEncoder::Plan plan;
    } cases[] = {
        {"a worker runs out of memory", [](int n) { rk::base::InjectFaults(rk::base::FaultSite::ChunkWorker, n); },
         {10, 3}},
        {"a worker runs out of memory, the budget full",
         [](int n) { rk::base::InjectFaults(rk::base::FaultSite::ChunkWorker, n); }, {10, 3, 15 * kPictureBytes}},
        {"no thread can be started", [](int n) { rk::base::FailNextLaunches(n); }, {10, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Packet> packets;
        HRESULT hr = S_OK;
        c.arm(1000);
        rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, "the failing stream",
                                        [&] { hr = Encode(c.plan, 30, 1, packets); });
        c.arm(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_TRUE(packets.empty());
    }
}

}  // namespace
