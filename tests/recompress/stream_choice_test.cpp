// Video streams that need choosing or holding, through the whole tool's
// recompression road: a bit-rate exclusion, a JFIF image stream and single
// still pictures, each joined before an ordinary clip. The ASF files are
// built byte by byte on the test side (ffmpeg writes none of these
// structures) around JPEG pictures that ffmpeg makes; the output is judged
// by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>

#include "asf_builder.h"
#include "tests/recompress/recompress_fixture.h"
#include "tests/support/support.h"

namespace {

using namespace wmf_test;
using rk::testsupport::ProbeDuration;
using rk::testsupport::RunResult;

// A video stream's type-specific data: width, height, flags, format size and
// a BITMAPINFOHEADER of Motion JPEG pictures.
Bytes MjpegFormat(std::uint32_t width, std::uint32_t height) {
    Builder v;
    v.u32(width).u32(height).u8(2).u16(40);
    v.u32(40).u32(width).u32(height).u16(1).u16(24).u32(0x47504A4D).u32(width * height * 3).u32(0).u32(0).u32(0).u32(0);
    return v.b;
}

// A JFIF image stream's type-specific data: width, height, reserved.
Bytes JfifFormat(std::uint32_t width, std::uint32_t height) {
    Builder v;
    v.u32(width).u32(height).u32(0);
    return v.b;
}

constexpr std::uint16_t kAudio = 9;

// A second of 16-bit mono PCM at 22050 Hz (a 1 kHz tone), in 100 ms samples
// of stream kAudio.
std::vector<SampleDef> Tone() {
    std::vector<SampleDef> samples;
    for (std::uint32_t ms = 0; ms < 1000; ms += 100) {
        Builder pcm;
        for (int i = 0; i < 2205; ++i) {
            const double t = (ms * 22.05 + i) / 22050.0;
            pcm.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 1000 * t))));
        }
        samples.push_back(SampleDef{kAudio, ms, pcm.b, {}, true});
    }
    return samples;
}

// The tone plus `pictures` (stream, time in ms, image), all in time order.
FileDef WithTone(std::vector<StreamDef> streams, const std::vector<SampleDef>& pictures) {
    FileDef def;
    def.packetSize = 8192;
    def.streams = std::move(streams);
    def.streams.push_back(Def(kAudio, guids::audioMedia, WaveFormat(1, 44100, 2), 352800));
    def.samples = Tone();
    for (const SampleDef& p : pictures) def.samples.push_back(p);
    std::stable_sort(def.samples.begin(), def.samples.end(),
                     [](const SampleDef& a, const SampleDef& b) { return a.timeMs < b.timeMs; });
    return def;
}

struct Images {
    Bytes white, gray;
};

Bytes Jpeg(const rk::testsupport::TempDir& dir, const std::string& colour) {
    const std::string path = dir / (colour + ".jpg");
    if (!rk::testsupport::Ffmpeg("-f lavfi -i color=c=" + colour + ":size=64x48 -frames:v 1 -c:v mjpeg " +
                                 rk::testsupport::Quote(path)))
        return {};
    const auto bytes = rk::testsupport::ReadAll(path);
    return Bytes(bytes.begin(), bytes.end());
}

SampleDef Picture(std::uint16_t stream, std::uint32_t ms, const Bytes& image) { return SampleDef{stream, ms, image, {}, true}; }

struct Case {
    const char* name;
    // Writes the first input at `path`, its pictures white for its whole second.
    std::function<bool(const Images&, const std::string& path)> make;
};

bool WriteDef(const FileDef& def, const std::string& path) {
    const Bytes bytes = BuildFile(def);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

const Case kCases[] = {
    // Three alternatives: a lower rate with gray pictures, the highest that
    // has data with white ones, and a still higher one without samples.
    {"bitrate_exclusion",
     [](const Images& im, const std::string& path) {
         std::vector<SampleDef> pictures;
         for (std::uint32_t ms = 0; ms < 1000; ms += 250) {
             pictures.push_back(Picture(1, ms, im.gray));
             pictures.push_back(Picture(2, ms, im.white));
         }
         FileDef def = WithTone({Def(1, guids::videoMedia, MjpegFormat(64, 48), 300000),
                                 Def(2, guids::videoMedia, MjpegFormat(64, 48), 600000),
                                 Def(3, guids::videoMedia, MjpegFormat(64, 48), 900000)},
                                pictures);
         def.exclusions = {{guids::mutexBitrate, false, {1, 2, 3}}};
         return WriteDef(def, path);
     }},
    {"jfif_images",
     [](const Images& im, const std::string& path) {
         return WriteDef(WithTone({Def(1, guids::jfifMedia, JfifFormat(64, 48))},
                                  {Picture(1, 0, im.white), Picture(1, 500, im.white)}),
                         path);
     }},
    {"one_still_picture",
     [](const Images& im, const std::string& path) {
         return WriteDef(WithTone({Def(1, guids::videoMedia, MjpegFormat(64, 48))}, {Picture(1, 0, im.white)}), path);
     }},
    {"one_encoded_frame",
     [](const Images&, const std::string& path) {
         return rk::testsupport::MakeMedia("-f lavfi -i color=c=white:size=64x48:rate=25,trim=end_frame=1 -f lavfi -i "
                                           "sine=frequency=1000:sample_rate=22050:duration=1 -c:v wmv2 -c:a wmav2",
                                           path);
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StreamChoiceJoin : public ::testing::TestWithParam<Case> {};

TEST_P(StreamChoiceJoin, ThePictureAndTheSoundOfTheFirstInputReachTheOutput) {
    const Case& c = GetParam();
    auto& in = rk::testsupport::SharedInputs();
    Images im{Jpeg(in.dir, "white"), Jpeg(in.dir, "gray")};
    ASSERT_FALSE(im.white.empty());
    ASSERT_FALSE(im.gray.empty());
    const std::string first = in.dir / (std::string(c.name) + ".wmv"), out = in.dir / (std::string(c.name) + ".out.wmv");
    ASSERT_TRUE(c.make(im, first));
    const std::string second = in.path["a.wmv"];
    RunResult r = rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " '" + out + "' '" + first + "' '" + second + "'", out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Attempting recompression...\n"), std::string::npos) << r.err;

    // 30 pictures a second for the whole length.
    const double length = ProbeDuration(first) + ProbeDuration(second);
    EXPECT_NEAR(ProbeDuration(out), length, 0.15);
    RunResult rate = rk::testsupport::RunCaptured(
        "ffprobe -v error -select_streams v -count_packets -show_entries stream=r_frame_rate,nb_read_packets -of csv=p=0 '" +
            out + "'",
        out + ".rate");
    ASSERT_EQ(rate.status, 0);
    const auto comma = rate.out.find(',');
    ASSERT_NE(comma, std::string::npos) << rate.out;
    EXPECT_EQ(rate.out.substr(0, comma), "30/1");
    EXPECT_NEAR(std::atof(rate.out.c_str() + comma + 1), length * 30, 3);

    // The first second white and the tone heard; the second input's test
    // pattern after it.
    auto luma = rk::testsupport::DecodeLuma(out, 20);
    auto sound = rk::testsupport::DecodeSound(out, 8000);
    ASSERT_GE(luma.size(), 30u);
    ASSERT_GE(sound.size(), 8000u);
    for (size_t f = 2; f < 18; ++f) EXPECT_GT(luma[f], 200) << "picture at " << f / 20.0 << " s";
    EXPECT_GT(luma[30], 40);
    EXPECT_GT(rk::testsupport::Rms(sound, 800, 7200), 1000);
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Streams recompression does not carry are named once each in the
// debugger output, and nowhere in the user's own lines.
TEST(StreamsNotCarried, AreNamedOnceInTheDebuggerOutput) {
    auto& in = rk::testsupport::SharedInputs();
    Images im{Jpeg(in.dir, "white"), Jpeg(in.dir, "gray")};
    ASSERT_FALSE(im.white.empty());
    const std::string first = in.dir / "extra_streams.wmv", out = in.dir / "extra_streams.out.wmv";
    std::vector<SampleDef> samples;
    for (std::uint32_t ms = 0; ms < 1000; ms += 250) {
        samples.push_back(Picture(1, ms, im.white));
        samples.push_back(Picture(2, ms, im.gray));
        samples.push_back(SampleDef{3, ms, Bytes(32, 0x5A), {}, true});
    }
    ASSERT_TRUE(WriteDef(WithTone({Def(1, guids::videoMedia, MjpegFormat(64, 48)), Def(2, guids::jfifMedia, JfifFormat(64, 48)),
                                   Def(3, guids::binaryMedia, Bytes(16, 0))},
                                  samples),
                         first));
    const std::string words = " '" + out + "' '" + first + "' '" + in.path["a.wmv"] + "'";
    RunResult r = rk::testsupport::RunCaptured("REELKNIT_DEBUG=1 " + rk::testsupport::ToolPath() + words, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Occurrences(r.err, "binary stream 3 is not carried"), 1u) << r.err;
    EXPECT_EQ(Occurrences(r.err, "image stream 2 (FOURCC 'MJPG') is not carried"), 1u) << r.err;
    RunResult plain = rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + words, out);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("not carried"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamChoiceJoin, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
