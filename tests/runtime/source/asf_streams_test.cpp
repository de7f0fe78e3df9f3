// Which streams the ASF source offers, on small files built byte by byte:
// the alternative a player would pick from each mutual exclusion, and JFIF
// image streams as pictures that decode.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "asf_builder.h"
#include "runtime/codec/decoder.h"
#include "runtime/source/media_source.h"
#include "tests/support/support.h"

namespace {

using namespace wmf_test;

// Four samples a second for a second of each stream named.
std::vector<SampleDef> Samples(const std::vector<std::uint16_t>& streams) {
    std::vector<SampleDef> samples;
    // Times run 0, 250, 500 and 750, with the streams inside the times, because FileDef wants its
    // samples in time order. Each payload is 40 bytes that all hold the stream number, which is
    // how the tests recognise a stream after the source has renumbered it; numbers must therefore
    // fit in one byte.
    for (std::uint32_t t = 0; t < 1000; t += 250)
        for (std::uint16_t n : streams) samples.push_back(SampleDef{n, t, Bytes(40, static_cast<std::uint8_t>(n)), {}, true});
    return samples;
}

std::string Write(const rk::testsupport::TempDir& dir, const std::string& name, const FileDef& def) {
    const std::string path = dir.File(name);
    const Bytes bytes = BuildFile(def);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The stream numbers behind the source's streams, read from its packets.
std::vector<std::vector<BYTE>> FirstBytes(rk::source::MediaSource& source) {
    // Indexed by the source's own stream index, not the ASF number; an entry stays empty when its
    // stream delivers no packet.
    std::vector<std::vector<BYTE>> first(source.Streams().size());
    rk::codec::Packet p;
    // Reads the source through to the first result other than S_OK, so a caller cannot read
    // packets from it afterwards.
    while (source.Read(p) == S_OK)
        if (first[static_cast<size_t>(p.stream)].empty()) first[static_cast<size_t>(p.stream)] = p.data;
    return first;
}

struct ChoiceCase {
    const char* name;
    // Position i describes stream i + 1, so the second rate belongs to stream 2.
    std::vector<std::uint32_t> videoRates;  // streams 1.. in a bit-rate exclusion
    std::vector<std::uint16_t> withData;    // which of them have samples (audio 9 always does)
    bool advanced;
    // 0 when no alternative has samples; the test then expects a video stream without packets.
    std::uint16_t offered;                  // the video stream the source offers
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ExclusionChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ExclusionChoice, TheSourceOffersTheAlternativeAPlayerWouldPick) {
    const ChoiceCase& c = GetParam();
    FileDef def;
    std::vector<std::uint16_t> numbers;
    for (size_t i = 0; i < c.videoRates.size(); ++i) {
        const auto n = static_cast<std::uint16_t>(i + 1);
        def.streams.push_back(Def(n, guids::videoMedia, VideoFormat(64, 48), c.videoRates[i]));
        numbers.push_back(n);
    }
    // The audio stays outside the exclusion, so it has to be offered beside whichever video wins;
    // 9 keeps clear of the video numbers, which count up from 1.
    def.streams.push_back(Def(9, guids::audioMedia, WaveFormat(0x161, 4000, 100)));
    def.exclusions = {{guids::mutexBitrate, c.advanced, numbers}};
    std::vector<std::uint16_t> sampled = c.withData;
    sampled.push_back(9);
    def.samples = Samples(sampled);
    rk::testsupport::TempDir dir;
    const std::string path = Write(dir, "mbr.asf", def);

    std::unique_ptr<rk::source::MediaSource> source;
    ASSERT_EQ(rk::source::OpenMediaSource(path, source), S_OK);
    ASSERT_EQ(source->Streams().size(), 2u) << "one video alternative and the audio";
    // The video stream is looked up by type, so the test does not depend on the order in which the
    // source lists its streams.
    int video = -1;
    for (size_t i = 0; i < source->Streams().size(); ++i)
        if (source->Streams()[i].type.IsVideo()) video = static_cast<int>(i);
    ASSERT_GE(video, 0);
    const auto first = FirstBytes(*source);
    // The exclusion must yield one video stream even when none has samples, so that case checks
    // for an offered stream that stays silent rather than for a missing one.
    if (c.offered && std::find(c.withData.begin(), c.withData.end(), c.offered) != c.withData.end()) {
        ASSERT_FALSE(first[static_cast<size_t>(video)].empty());
        EXPECT_EQ(first[static_cast<size_t>(video)][0], c.offered);  // each stream's samples carry its number
    } else {
        EXPECT_TRUE(first[static_cast<size_t>(video)].empty());
    }
}

// The highest rate wins only among streams with samples: in highest_is_empty stream 2 has 600000
// but no data, so stream 1 at 300000 is expected.
const ChoiceCase kChoiceCases[] = {
    {"highest_rate", {300000, 600000, 150000}, {1, 2, 3}, false, 2},
    {"highest_rate_advanced", {300000, 600000}, {1, 2}, true, 2},
    {"highest_is_empty", {300000, 600000}, {1}, false, 1},
    {"only_the_last_has_data", {600000, 300000, 150000}, {3}, false, 3},
    {"none_has_data", {300000, 600000}, {}, false, 0},
};

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ExclusionChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsfSourceTest, LanguageAlternativesOfferTheFirstThatHasData) {
    FileDef def;
    // Streams 2 and 3 share rate and format, so only their order can decide between them.
    def.streams = {Def(1, guids::audioMedia, WaveFormat(0x161, 4000, 100), 32000),
                   Def(2, guids::audioMedia, WaveFormat(0x161, 8000, 100), 64000),
                   Def(3, guids::audioMedia, WaveFormat(0x161, 8000, 100), 64000)};
    def.languages = {"en-us", "fr", "de"};
    // Stream i + 1 points at languages[i], which makes stream 2 French.
    for (std::uint16_t i = 0; i < 3; ++i) def.streams[i].languageIndex = i;
    def.exclusions = {{guids::mutexLanguage, true, {1, 2, 3}}};
    // Stream 1 comes first but gets no samples, so the choice has to pass over it to stream 2.
    def.samples = Samples({2, 3});
    rk::testsupport::TempDir dir;
    std::unique_ptr<rk::source::MediaSource> source;
    ASSERT_EQ(rk::source::OpenMediaSource(Write(dir, "lang.asf", def), source), S_OK);
    ASSERT_EQ(source->Streams().size(), 1u);
    const auto first = FirstBytes(*source);
    ASSERT_FALSE(first[0].empty());
    EXPECT_EQ(first[0][0], 2);
}

TEST(AsfSourceTest, JfifImagesArePicturesThatDecode) {
    // Two white JPEG images made by ffmpeg, as the samples of a JFIF stream.
    rk::testsupport::TempDir dir;
    const std::string jpeg = dir.File("white.jpg");
    ASSERT_TRUE(rk::testsupport::Ffmpeg("-f lavfi -i color=c=white:size=32x24 -frames:v 1 -c:v mjpeg " +
                                        rk::testsupport::Quote(jpeg)));
    const std::vector<unsigned char> image = rk::testsupport::ReadAll(jpeg);
    ASSERT_FALSE(image.empty());
    FileDef def;
    // A sample may be no larger than a packet's room, so the packets are enlarged to hold a whole
    // image; the 3500 limit below leaves 596 bytes for headers.
    def.packetSize = 4096;
    ASSERT_LT(image.size(), 3500u);
    Builder size;  // width, height, reserved
    size.u32(32).u32(24).u32(0);
    def.streams = {Def(1, guids::jfifMedia, size.b)};
    def.samples = {SampleDef{1, 0, Bytes(image.begin(), image.end()), {}, true},
                   SampleDef{1, 500, Bytes(image.begin(), image.end()), {}, true}};
    std::unique_ptr<rk::source::MediaSource> source;
    ASSERT_EQ(rk::source::OpenMediaSource(Write(dir, "jfif.asf", def), source), S_OK);
    ASSERT_EQ(source->Streams().size(), 1u);
    const rk::codec::MediaType& type = source->Streams()[0].type;
    ASSERT_TRUE(type.IsVideo());
    ASSERT_EQ(type.VideoInfo()->bmiHeader.biWidth, 32);

    std::unique_ptr<rk::codec::Decoder> decoder;
    ASSERT_EQ(rk::codec::Decoder::Create(type, decoder), S_OK);
    int pictures = 0;
    rk::codec::Packet p;
    rk::codec::Frame f;
    // The decoder is drained after each packet, so pictures are checked as soon as they come out.
    while (source->Read(p) == S_OK) {
        ASSERT_EQ(decoder->Send(p), S_OK);
        while (decoder->Receive(f) == S_OK) {
            ++pictures;
            // 32 x 24 gives 768 luma bytes, and two chroma planes of 192 bring the frame to 1152.
            ASSERT_EQ(f.data.size(), 32u * 24 * 3 / 2);  // I420
            // Offset 400 is row 12, column 16 of the luma plane, the middle of the picture.
            EXPECT_NEAR(f.data[12 * 32 + 16], 235, 2) << "white, in limited range";
        }
    }
    // Pictures the decoder still holds come out only after the end of stream; they count towards
    // the two expected, one for each sample.
    decoder->SendEndOfStream();
    while (decoder->Receive(f) == S_OK) ++pictures;
    EXPECT_EQ(pictures, 2);
}

}  // namespace
