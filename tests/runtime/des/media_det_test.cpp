// The media detector's length: what a player shows, for ASF and for other
// containers; unreadable files fail.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/qedit.h"
#include "tests/runtime/des/test_media.h"

namespace {

using rk::test::MakeMedia;
using rk::test::ProbeDuration;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(MediaDetTest, LengthMatchesWhatFfprobeShows) {
    CoInitialize(nullptr);
    rk::test::TempDir dir;
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"wmv2.wmv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1.6 -f lavfi -i sine=duration=1.6 "
                     "-c:v wmv2 -c:a wmav2"},
        {"audio.wma", "-f lavfi -i sine=sample_rate=22050:duration=1.2 -c:a wmav2"},
        {"clip.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1.4 -c:v mpeg4"},
        {"clip.avi", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                     "-c:v mjpeg -c:a pcm_s16le"},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        ASSERT_TRUE(MakeMedia(c.args, path)) << c.name;
        CComPtr<IMediaDet> pDet;
        ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
        ASSERT_HRESULT_SUCCEEDED(pDet->put_Filename(CComBSTR(Wide(path).c_str()))) << c.name;
        double length = 0;
        ASSERT_HRESULT_SUCCEEDED(pDet->get_StreamLength(&length));
        EXPECT_NEAR(length, ProbeDuration(path), 0.1) << c.name;
    }
}

TEST(MediaDetTest, MissingTruncatedAndForeignFilesFail) {
    CoInitialize(nullptr);
    rk::test::TempDir dir;
    std::string good = dir / "good.wmv";
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v wmv2", good));
    std::string truncated = dir / "cut.wmv";
    std::string bytes = rk::test::ReadAll(good);
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), 300);
    std::string text = dir / "notes.wmv";
    std::ofstream(text) << "not a media file\n";

    for (const std::string& path : {dir / "missing.wmv", truncated, text}) {
        CComPtr<IMediaDet> pDet;
        ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
        EXPECT_HRESULT_FAILED(pDet->put_Filename(CComBSTR(Wide(path).c_str()))) << path;
        double length = -1;
        EXPECT_HRESULT_FAILED(pDet->get_StreamLength(&length));
    }
}

}  // namespace
