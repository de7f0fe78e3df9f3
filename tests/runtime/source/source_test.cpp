// The media sources against ffmpeg's view of the same files: the reader the
// first bytes pick, its streams, every packet, a rewind, the length.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "runtime/source/media_source.h"
#include "tests/support/support.h"

namespace {

using rk::testsupport::Ffmpeg;
using rk::testsupport::FrameMd5Lines;
using rk::testsupport::Quote;
using rk::testsupport::Run;
using rk::testsupport::TempDir;

// Output that is not a number turns into 0 here, which the comparison with a clip of about a
// second then rejects.
double ProbeSeconds(const std::string& path) {
    return std::atof(
        Run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + Quote(path)).c_str());
}

// Counts from the current position and leaves the source at its end, so a second count needs a
// Seek first. A read error also ends the loop and shows up as a count that is too low.
size_t CountPackets(rk::source::MediaSource& source) {
    size_t n = 0;
    rk::codec::Packet packet;
    while (source.Read(packet) == S_OK) {
        EXPECT_GE(packet.stream, 0);
        // The packet's stream is an index into Streams(), so it has to stay below the size of that
        // list.
        EXPECT_LT(static_cast<size_t>(packet.stream), source.Streams().size());
        ++n;
    }
    return n;
}

// Each clip is made by ffmpeg, then opened, counted, rewound and counted again. The second count
// must equal the first, which fails if Seek(0) drops packets or leaves the source at its end.
TEST(MediaSourceTest, ReadsWhatFfmpegReads) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
        size_t streams;
    } cases[] = {
        {"av.wmv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v wmv2 -c:a wmav2",
         2},
        {"a.wma", "-f lavfi -i sine=sample_rate=22050:duration=1 -c:a wmav2", 1},
        {"v.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4", 1},
        {"av.avi", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i sine=duration=1 -c:v mjpeg "
                   "-c:a pcm_s16le",
         2},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(Ffmpeg(std::string(c.args) + " " + Quote(path))) << c.name;
        std::unique_ptr<rk::source::MediaSource> source;
        ASSERT_EQ(rk::source::OpenMediaSource(path, source), S_OK) << c.name;
        EXPECT_FALSE(source->IsProtected()) << c.name;
        EXPECT_EQ(source->Streams().size(), c.streams) << c.name;
        const size_t packets = CountPackets(*source);
        EXPECT_EQ(packets, FrameMd5Lines(path).size()) << c.name;
        ASSERT_EQ(source->Seek(0), S_OK) << c.name;
        EXPECT_EQ(CountPackets(*source), packets) << c.name;
        // Durations are in units of 100 ns, so 10,000,000 is one second. The tenth of a second of
        // slack allows for the two sides measuring the end of a clip differently.
        EXPECT_NEAR(source->Duration() / 1e7, ProbeSeconds(path), 0.1) << c.name;
    }
}

TEST(MediaSourceTest, UnreadableFilesFailWithAMessage) {
    TempDir dir;
    // Plain text under a .wmv name: the extension alone must not get a file accepted.
    rk::testsupport::WriteAll(dir.File("notes.wmv"), {'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a'});
    rk::testsupport::WriteAll(dir.File("empty.wmv"), {});
    // Four ways to fail: no such file, content that is no media, no content at all, and a
    // directory in place of a file. Each must leave the source null and give a message.
    for (const std::string& path : {dir.File("missing.wmv"), dir.File("notes.wmv"), dir.File("empty.wmv"), dir.Path()}) {
        std::unique_ptr<rk::source::MediaSource> source;
        std::string error;
        EXPECT_TRUE(FAILED(rk::source::OpenMediaSource(path, source, &error))) << path;
        EXPECT_EQ(source, nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
