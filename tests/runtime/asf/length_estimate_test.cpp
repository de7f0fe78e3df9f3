// The length of a file whose header states none, estimated from its last
// packets: each stream's last object lasts the step to its previous one, a
// video stream's last picture its frame time where the header gives one,
// else its pictures' average spacing. A clip of one picture with a frame
// time lasts that frame time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "asf_builder.h"
#include "runtime/asf/file_reader.h"

namespace {

using namespace wmf_test;

struct Case {
    const char* name;
    std::uint64_t frameTime;            // the video stream's, 100-ns units; 0: none
    std::vector<std::uint32_t> videoMs;  // picture times
    std::vector<std::uint32_t> audioMs;  // sound sample times
    std::uint64_t expected;             // 100-ns units
};

const Case kCases[] = {
    {"one picture with a frame time", 400000, {0}, {}, 400000},
    {"one picture of a second at a later time", 10000000, {500}, {}, 15000000},
    {"one picture with nothing to tell", 0, {0}, {}, 0},
    {"pictures with a frame time", 400000, {0, 40, 80}, {}, 1200000},
    {"pictures without one: their spacing", 0, {0, 100, 200}, {}, 3000000},
    {"one picture after the sound's end", 1000000, {1000}, {0, 200, 400, 600, 800}, 11000000},
    {"sound after the picture's end", 1000000, {0}, {0, 200, 400}, 6000000},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LengthEstimate : public ::testing::TestWithParam<Case> {};

TEST_P(LengthEstimate, EndsWhereTheLastSampleEnds) {
    const Case& c = GetParam();
    FileDef def;
    def.bBroadcast = true;  // no play duration
    StreamDef video = Def(1, guids::videoMedia, VideoFormat(64, 48));
    video.frameTime = c.frameTime;
    def.streams = {video, Def(2, guids::audioMedia, WaveFormat(0x161, 4000, 371))};
    std::vector<SampleDef> samples;
    for (std::uint32_t t : c.videoMs) samples.push_back(SampleDef{1, t, Bytes(20, 0x11), {}, true});
    for (std::uint32_t t : c.audioMs) samples.push_back(SampleDef{2, t, Bytes(20, 0x22), {}, true});
    std::stable_sort(samples.begin(), samples.end(), [](const SampleDef& a, const SampleDef& b) { return a.timeMs < b.timeMs; });
    def.samples = samples;
    const Bytes file = BuildFile(def);
    rk::asf::Reader reader;
    ASSERT_EQ(reader.OpenMemory(file.data(), file.size(), c.name), S_OK) << reader.LastError();
    EXPECT_EQ(reader.Header().playDuration, 0u);
    EXPECT_EQ(reader.Header().Duration(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LengthEstimate, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
