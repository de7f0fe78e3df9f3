// The video group's producer over recycled picture buffers: a buffer given
// back is used again for the next picture, and whatever it held before
// never shows (a black gap is black, a clip after another is its own).
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dshow.h"
#include "runtime/codec/media_type.h"
#include "runtime/des/decode_ahead.h"
#include "runtime/des/group_source.h"
#include "runtime/win32/user_warning.h"
#include "tests/support/debug_capture.h"
#include "tests/support/media.h"

namespace {

constexpr LONG kW = 64, kH = 48;

struct Shown {
    REFERENCE_TIME start, stop;
    double luma, chroma;  // means of the Y and of the U and V planes
};

struct Receiver {
    rk::base::BufferPool* pool = nullptr;
    std::vector<Shown> shown;
};

double Mean(const BYTE* p, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return n ? sum / static_cast<double>(n) : 0;
}

// Looks at the picture and, as its last user, gives its buffer back at once.
rk::base::Flow Receive(void* context, std::vector<BYTE>&& data, REFERENCE_TIME start, REFERENCE_TIME stop) {
    auto* r = static_cast<Receiver*>(context);
    const size_t luma = static_cast<size_t>(kW) * kH;
    EXPECT_EQ(data.size(), luma * 3 / 2);
    r->shown.push_back({start, stop, Mean(data.data(), luma), Mean(data.data() + luma, luma / 2)});
    r->pool->Give(std::move(data));
    return rk::base::Flow::Ok;
}

TEST(StreamVideoTest, RecycledBuffersShowOnlyTheirNewPicture) {
    rk::testsupport::TempDir dir;
    const std::string white = dir / "white.wmv", gray = dir / "gray.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=white:size=64x48:rate=25:duration=1 -c:v wmv2", white));
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=gray:size=64x48:rate=25:duration=1 -c:v wmv2", gray));
    // white at 0-1 s, a gap at 1-1.5 s, gray at 1.5-2.5 s.
    rk::des::GroupPlan plan;
    plan.type = rk::codec::Yuv420Type(kW, kH, UNITS / 25);
    plan.clips = {{white, 0, UNITS, 0, UNITS}, {gray, UNITS * 3 / 2, UNITS * 5 / 2, 0, UNITS}};
    plan.end = UNITS * 5 / 2;
    // Room for every buffer out at once, so that none given back is freed.
    const size_t picture = static_cast<size_t>(kW) * kH * 3 / 2;
    const size_t out = rk::des::FramesAheadAtMost(rk::des::VideoAhead(picture), picture) + 4;
    rk::base::BufferPool pool(picture, out);
    Receiver r;
    r.pool = &pool;
    std::string error;
    ASSERT_EQ(rk::des::StreamVideo(plan, pool, std::stop_token(), &Receive, &r, error), S_OK) << error;

    ASSERT_GT(r.shown.size(), 40u);
    int whites = 0, blacks = 0, grays = 0;
    for (size_t n = 0; n < r.shown.size(); ++n) {
        const Shown& s = r.shown[n];
        if (n > 0) {
            EXPECT_EQ(s.start, r.shown[n - 1].stop) << n;
        }
        EXPECT_NEAR(s.chroma, 128, 1) << n;
        const REFERENCE_TIME mid = (s.start + s.stop) / 2;
        if (mid < UNITS) {
            EXPECT_GT(s.luma, 230) << "white at " << n;
            ++whites;
        } else if (mid < UNITS * 3 / 2) {
            EXPECT_EQ(s.luma, 16) << "black at " << n;
            ++blacks;
        } else {
            EXPECT_NEAR(s.luma, 126, 6) << "gray at " << n;
            ++grays;
        }
    }
    EXPECT_EQ(blacks, 1);
    EXPECT_NEAR(whites, 25, 1);
    EXPECT_NEAR(grays, 25, 1);
    // The pictures decoded ahead, and the one just taken, the one held
    // back, the one kept at a clip's end and the one being shown; every
    // buffer given back came from the pool (the decoders made none).
    EXPECT_LE(pool.Made(), out);
    EXPECT_LE(pool.Idle(), pool.Made());
}

// A clip no decoder takes is black for its own length, named once in the
// debugger output and on standard error; the clip after it plays as ever.
TEST(StreamVideoTest, AClipThatCannotBeDecodedIsBlackAndTheNextPlays) {
    rk::testsupport::TempDir dir;
    const std::string raw = dir / "unknown.wmv", gray = dir / "gray.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=white:size=64x48:rate=25:duration=1 -c:v wmv2", raw));
    // The FOURCC in the header (the stream's BITMAPINFOHEADER) becomes one no
    // decoder knows.
    std::vector<unsigned char> bytes = rk::testsupport::ReadAll(raw);
    const std::string fourcc = "WMV2";
    auto at = std::search(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096), fourcc.begin(), fourcc.end());
    ASSERT_NE(at, bytes.begin() + std::min<size_t>(bytes.size(), 4096));
    std::copy_n("QQQQ", 4, at);
    rk::testsupport::WriteAll(raw, bytes);
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=gray:size=64x48:rate=25:duration=1 -c:v wmv2", gray));
    rk::des::GroupPlan plan;
    plan.type = rk::codec::Yuv420Type(kW, kH, UNITS / 25);
    plan.clips = {{raw, 0, UNITS, 0, UNITS}, {gray, UNITS, 2 * UNITS, 0, UNITS}};
    plan.end = 2 * UNITS;
    const size_t picture = static_cast<size_t>(kW) * kH * 3 / 2;
    rk::base::BufferPool pool(picture, rk::des::FramesAheadAtMost(rk::des::VideoAhead(picture), picture) + 4);
    Receiver r;
    r.pool = &pool;
    std::vector<std::string> warnings;
    auto previous = rk::win32::SetWarningSink([&warnings](const std::string& w) { warnings.push_back(w); });
    rk::testsupport::DebugCapture debug;
    std::string error;
    const HRESULT hr = rk::des::StreamVideo(plan, pool, std::stop_token(), &Receive, &r, error);
    rk::win32::SetWarningSink(previous);
    ASSERT_EQ(hr, S_OK) << error;

    int blacks = 0, grays = 0;
    for (const Shown& s : r.shown) {
        if ((s.start + s.stop) / 2 < UNITS) {
            EXPECT_EQ(s.luma, 16);
            ++blacks;
        } else {
            EXPECT_NEAR(s.luma, 126, 6);
            ++grays;
        }
    }
    EXPECT_EQ(blacks, 1);
    EXPECT_NEAR(grays, 25, 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(raw + ": video stream", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("cannot be decoded; its part is black"), std::string::npos) << warnings[0];
    size_t lines = 0;
    for (const std::string& line : debug.lines) lines += line.find(raw) != std::string::npos;
    EXPECT_EQ(lines, 2u) << debug.Text();  // the note and the warning's twin
}

}  // namespace
