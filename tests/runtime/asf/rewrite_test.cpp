// ffmpeg-made files read and written again: ffmpeg sees the same packets,
// decodes without complaint, reports the same duration and can seek.
#include <gtest/gtest.h>

#include "runtime/asf/file_reader.h"
#include "runtime/asf/file_writer.h"
#include "test_media.h"
#include "tests/support/asf_streams.h"

namespace {

using asf_test::ClipSpec;

HRESULT Rewrite(const std::string& in, const std::string& out, std::string& error) {
    // The title replaces the clip's own. Its last letter is outside ASCII, so the tests also cover
    // the conversion to and from UTF-16.
    return asf_test::Rewrite(in, out, error, L"Test clip \u00e9");
}

// Asks ffprobe to seek to the given time and print the time of the first packet it then reads. No
// output gives -1, which fails the caller's lower bound instead of passing as a landing at zero.
double FirstPacketAfterSeek(const std::string& path, double seconds, const char* streams) {
    const std::string out = asf_test::Run("ffprobe -v error -read_intervals " + std::to_string(seconds) + "%+#1 -select_streams " +
                                          streams + " -show_entries packet=pts_time -of csv=p=0 " + asf_test::Quote(path));
    return out.empty() ? -1.0 : std::stod(out);
}

class RewriteClipTest : public ::testing::TestWithParam<ClipSpec> {};

TEST_P(RewriteClipTest, FfmpegSeesTheSamePackets) {
    const ClipSpec& spec = GetParam();
    asf_test::TempDir dir;
    const std::string in = dir.File("in.wmv"), out = dir.File("out.wmv");
    ASSERT_TRUE(asf_test::MakeClip(spec, in, 3.0));
    std::string error;
    ASSERT_EQ(Rewrite(in, out, error), S_OK) << error;

    const std::string before = asf_test::FrameMd5(in), after = asf_test::FrameMd5(out);
    // Two failed ffmpeg runs would both give an empty string and compare equal, so the first
    // result is checked before the comparison.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    EXPECT_EQ(asf_test::DecodeErrors(out), "");
    const std::string durations = "format=duration:stream=duration";
    EXPECT_EQ(asf_test::Probe(in, durations), asf_test::Probe(out, durations));
    EXPECT_EQ(asf_test::Probe(out, "format_tags=title"), "TAG:title=Test clip \u00e9\n");

    // Seeking into the middle lands on or shortly before the asked time.
    const char* streams = *spec.videoCodec ? "v" : "a";
    // Clips with a video codec are judged by video, where a seek has to land on a key frame and
    // may fall up to a second early (0.5 for 1.5 asked). For sound alone 0.2 s is the limit. The
    // upper bound leaves 50 ms past the asked time.
    const double landed = FirstPacketAfterSeek(out, 1.5, streams);
    EXPECT_LE(landed, 1.55);
    EXPECT_GE(landed, *spec.videoCodec ? 0.5 : 1.3);
}

// Compares both files through our own reader, which also shows what ffmpeg's packet hashes leave
// out, such as the preroll and the type-specific bytes.
TEST_P(RewriteClipTest, OurReaderSeesTheSameObjects) {
    const ClipSpec& spec = GetParam();
    asf_test::TempDir dir;
    const std::string in = dir.File("in.wmv"), out = dir.File("out.wmv");
    ASSERT_TRUE(asf_test::MakeClip(spec, in, 1.0));
    std::string error;
    ASSERT_EQ(Rewrite(in, out, error), S_OK) << error;
    rk::asf::Reader a, b;
    ASSERT_EQ(a.Open(in), S_OK);
    ASSERT_EQ(b.Open(out), S_OK) << b.LastError();
    EXPECT_EQ(b.Header().streams.size(), a.Header().streams.size());
    for (std::size_t i = 0; i < a.Header().streams.size(); ++i)
        EXPECT_EQ(b.Header().streams[i].typeSpecific, a.Header().streams[i].typeSpecific);
    EXPECT_EQ(b.Header().prerollMs, a.Header().prerollMs);
    EXPECT_EQ(b.Header().content.title, L"Test clip \u00e9");
    // Objects of each stream in the same order with the same contents.
    std::vector<rk::asf::MediaObject> x[128], y[128];
    // Objects are sorted by stream number, a 7-bit value that fits the 128 slots. Streams may
    // therefore be interleaved differently in the two files, while the order within a stream has
    // to match.
    rk::asf::MediaObject o;
    while (a.ReadObject(o) == S_OK) x[o.streamNumber].push_back(std::move(o));
    while (b.ReadObject(o) == S_OK) y[o.streamNumber].push_back(std::move(o));
    for (int s = 0; s < 128; ++s) {
        // Stops here on a mismatch, since the loop below indexes both lists by the same count.
        ASSERT_EQ(x[s].size(), y[s].size()) << "stream " << s;
        for (std::size_t i = 0; i < x[s].size(); ++i) {
            EXPECT_EQ(x[s][i].presentationTime, y[s][i].presentationTime);
            EXPECT_EQ(x[s][i].bKeyFrame, y[s][i].bKeyFrame);
            EXPECT_EQ(x[s][i].data, y[s][i].data);
        }
    }
}

// An output that is the input being read is refused, and the input stays.
TEST(Rewrite, OntoItsOwnInput) {
    asf_test::TempDir dir;
    const std::string path = dir.File("same.wmv");
    ASSERT_TRUE(asf_test::MakeClip({"both", "wmv2", "wmav2"}, path, 1.0));
    const auto before = asf_test::ReadAll(path);
    std::string error;
    EXPECT_EQ(Rewrite(path, path, error), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << error;
    EXPECT_EQ(asf_test::ReadAll(path), before);
    // A refused rewrite must not leave a temporary or partial output beside the input either.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"same.wmv"});
}

INSTANTIATE_TEST_SUITE_P(Clips, RewriteClipTest, ::testing::ValuesIn(asf_test::AllClips()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
