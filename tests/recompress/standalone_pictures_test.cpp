// Old files whose every media object is flagged as a key frame: each input's
// part of a recompressed join still shows that input's own pictures, and the
// same join gives the same streams however many workers run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/recompress/recompress_fixture.h"
#include "tests/support/asf_patch.h"
#include "tests/support/expect_parts.h"
#include "tests/support/probe.h"
#include "tests/support/shell.h"

namespace {

using rk::testsupport::RunResult;

// MS-MPEG4 v2 at 160x120 with a key frame every 6 s, one video stream or two
// alternatives, made by ffmpeg; then every object is flagged as a key frame
// and two streams are put in a bit-rate exclusion.
struct Lying {
    const char* name;
    const char* args;
    bool bExclusion;
};

const Lying kLying[] = {
    {"lying.asf",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -c:v msmpeg4v2 -g 150 -b:v 200k", false},
    {"lying2.asf",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -filter_complex split=2[a][b] -map [a] -map [b] "
     "-c:v msmpeg4v2 -g 150 -b:v:0 200k -b:v:1 100k",
     true},
};

std::string MakeLying(const Lying& c) {
    auto& in = rk::testsupport::SharedInputs();
    const std::string path = in.dir / c.name;
    if (!rk::testsupport::MakeMedia(c.args, path)) return "";
    std::vector<unsigned char> bytes = rk::testsupport::ReadAll(path);
    if (!rk::testsupport::FlagEveryObjectKey(bytes)) return "";
    if (c.bExclusion && !rk::testsupport::AddBitrateExclusion(bytes, {1, 2})) return "";
    rk::testsupport::WriteAll(path, bytes);
    return path;
}

// How many packets ffprobe sees flagged as key frames, of how many.
std::pair<size_t, size_t> KeyPackets(const std::string& path) {
    const std::string flags =
        rk::testsupport::Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                             rk::testsupport::Quote(path));
    size_t keys = 0, all = 0;
    for (size_t at = 0; at < flags.size(); at = flags.find('\n', at) + 1) {
        ++all;
        if (flags[at] == 'K') ++keys;
        if (flags.find('\n', at) == std::string::npos) break;
    }
    return {keys, all};
}

// The tool run with `env` (assignments) and `options` before the output.
RunResult Join(const std::string& env, const std::string& options, const std::string& out,
               const std::vector<std::string>& inputs) {
    std::string command = env + " " + rk::testsupport::ToolPath() + " " + options + " " + rk::testsupport::Quote(out);
    for (const auto& i : inputs) command += " " + rk::testsupport::Quote(i);
    return rk::testsupport::RunCaptured(command, out);
}

TEST(StandalonePicturesTest, EveryPartShowsItsInputThoughEveryObjectIsFlaggedKey) {
    auto& in = rk::testsupport::SharedInputs();
    for (const Lying& c : kLying) {
        SCOPED_TRACE(c.name);
        const std::string lying = MakeLying(c);
        ASSERT_FALSE(lying.empty());
        const auto [keys, all] = KeyPackets(lying);
        EXPECT_GT(all, 150u);
        EXPECT_EQ(keys, all);  // the patch took
        const std::vector<std::string> inputs = {in.path["a.wmv"], lying, in.path["long2.wmv"], lying};
        const std::string out = in.dir / (std::string(c.name) + ".out.wmv");
        RunResult r = Join("", "-11", out, inputs);
        ASSERT_EQ(r.status, 0) << r.err;
        rk::testsupport::ExpectPartsMatchInputs(out, inputs);
    }
}

// Each stream's packets as ffmpeg copies them: time, length, size and hash.
std::map<std::string, std::vector<std::string>> StreamPackets(const std::string& path) {
    std::map<std::string, std::vector<std::string>> streams;
    for (const std::string& line : rk::testsupport::FrameMd5Lines(path))
        streams[line.substr(0, line.find(','))].push_back(line);
    return streams;
}

TEST(StandalonePicturesTest, TheSameJoinGivesTheSameStreamsWhateverTheNumberOfWorkers) {
    auto& in = rk::testsupport::SharedInputs();
    const std::string lying = MakeLying(kLying[1]);
    ASSERT_FALSE(lying.empty());
    const std::vector<std::string> inputs = {lying, in.path["a.wmv"], in.path["long2.wmv"]};
    std::map<std::string, std::vector<std::string>> first;
    int n = 0;
    for (int workers : {1, 2, 3, 4, 8, 16, 2, 1, 6, 3}) {
        SCOPED_TRACE("REELKNIT_THREADS=" + std::to_string(workers));
        const std::string out = in.dir / ("same" + std::to_string(n++) + ".wmv");
        RunResult r = Join("REELKNIT_THREADS=" + std::to_string(workers), "-11", out, inputs);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto streams = StreamPackets(out);
        ASSERT_EQ(streams.size(), 2u);
        if (first.empty()) {
            first = streams;
            rk::testsupport::ExpectPartsMatchInputs(out, inputs);
        } else {
            EXPECT_TRUE(streams == first);
        }
    }
}

// The hash column of each of the first video stream's packets.
std::vector<std::string> VideoHashes(const std::string& path) {
    std::vector<std::string> hashes;
    const auto streams = StreamPackets(path);
    const auto video = streams.find("0");
    if (video == streams.end()) return hashes;
    for (const std::string& line : video->second) hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

TEST(StandalonePicturesTest, TheDirectRoadCopiesTheFlagsAsTheyAre) {
    auto& in = rk::testsupport::SharedInputs();
    const std::string lying = MakeLying(kLying[0]);
    ASSERT_FALSE(lying.empty());
    const std::string out = in.dir / "lying.direct.wmv";
    RunResult r = Join("", "", out, {lying, lying});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Attempting recompression"), std::string::npos) << r.err;
    const auto [keys, all] = KeyPackets(out);
    EXPECT_EQ(keys, all);
    EXPECT_EQ(all, 2 * KeyPackets(lying).second);
    const std::vector<std::string> once = VideoHashes(lying);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(VideoHashes(out), twice);
}

}  // namespace
