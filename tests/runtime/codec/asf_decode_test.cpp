// The ASF reader's media types and objects through our Decoder: the road a
// WMV input takes when it is recompressed. Checked against ffprobe.
#include <gtest/gtest.h>

#include <map>

#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "runtime/codec/decoder.h"
#include "tests/runtime/codec/test_media.h"

namespace rk::codec {
namespace {

// `args` are the output options placed after the two generated inputs. `name` ends up in the
// test's name, so it may hold only letters, digits and underscores.
struct AsfClip {
    const char* name;
    const char* args;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the struct's raw
// bytes.
void PrintTo(const AsfClip& c, std::ostream* os) { *os << c.name; }

class AsfDecode : public ::testing::TestWithParam<AsfClip> {};

TEST_P(AsfDecode, EveryStreamDecodesAsFfprobeSaysWithTheSameTimes) {
    test::TempDir dir;
    const std::string path = dir.File("a.wmv");
    ASSERT_TRUE(test::Ffmpeg(std::string("-f lavfi -i testsrc=size=176x144:rate=15:duration=1.5 "
                                         "-f lavfi -i sine=sample_rate=44100:duration=1.5 ") +
                             GetParam().args + " '" + path + "'"));
    rk::asf::Reader reader;
    ASSERT_EQ(reader.Open(path), S_OK) << reader.LastError();
    // Keyed by stream number, because the objects of the streams come interleaved and each has to
    // reach its own decoder.
    std::map<int, std::unique_ptr<Decoder>> decoders;
    for (const rk::asf::StreamProps& s : reader.Header().streams) {
        std::vector<BYTE> buffer = rk::asf::MediaTypeFromStream(s);
        // The buffer has to hold at least the fixed header before it is used as an AM_MEDIA_TYPE.
        ASSERT_GE(buffer.size(), sizeof(AM_MEDIA_TYPE));
        std::string error;
        ASSERT_EQ(Decoder::Create(*rk::asf::MediaTypeFixup(buffer), decoders[s.number], &error), S_OK) << error;
    }
    long long frames = 0, samples = 0;
    // INT64_MIN stands for "nothing decoded yet"; zero would not do, being an ordinary first time.
    REFERENCE_TIME firstVideo = INT64_MIN, firstAudio = INT64_MIN;
    auto take = [&](Decoder& d) {
        Frame f;
        // One object may give no frame or several, so the decoder is emptied after each Send until
        // it has no more to give.
        while (d.Receive(f) == S_OK) {
            const bool video = d.InputType().IsVideo();
            REFERENCE_TIME& first = video ? firstVideo : firstAudio;
            if (first == INT64_MIN) first = f.start;
            if (video) {
                ++frames;
            } else {
                samples += static_cast<long long>(f.samples);
            }
        }
    };
    rk::asf::MediaObject object;
    HRESULT hr;
    while ((hr = reader.ReadObject(object)) == S_OK) {
        // at() throws on a stream number that the header did not list, where operator[] would
        // insert a null decoder.
        Decoder& d = *decoders.at(object.streamNumber);
        EXPECT_EQ(d.Send(object.data.data(), object.data.size(), object.presentationTime, object.bKeyFrame), S_OK)
            << d.LastError();
        take(d);
    }
    // A read error ends the loop just as the end of the file does; only S_FALSE means that
    // everything was read.
    EXPECT_EQ(hr, S_FALSE) << reader.LastError();
    for (auto& [number, d] : decoders) {
        // A decoder may hold frames back until it knows that no more input comes; without this
        // step the counts could fall short of ffprobe's.
        d->SendEndOfStream();
        take(*d);
    }
    EXPECT_EQ(frames, test::ProbeVideoFrames(path));
    EXPECT_EQ(samples, test::ProbeAudioSamples(path));
    // The reader removes the preroll and ffprobe the file's start time; both
    // then put the first picture at the start.
    EXPECT_NEAR(firstVideo, test::ProbeFirstFrameTime(path, 'v'), 10000);
    // Comparing the distance between the streams cancels an offset common to both. The times are
    // in 100 ns units, so 10000 allows one millisecond.
    EXPECT_NEAR(firstAudio - firstVideo,
                test::ProbeFirstFrameTime(path, 'a') - test::ProbeFirstFrameTime(path, 'v'), 10000);
}

const AsfClip kAsfClips[] = {
    {"wmv1_wma1", "-c:v wmv1 -c:a wmav1"},
    {"wmv2_wma2", "-c:v wmv2 -c:a wmav2"},
    {"msmpeg4_wma2", "-c:v msmpeg4 -c:a wmav2 -ac 1"},
};

INSTANTIATE_TEST_SUITE_P(Clips, AsfDecode, ::testing::ValuesIn(kAsfClips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::codec
