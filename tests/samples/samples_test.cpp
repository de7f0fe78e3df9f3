// The tool over real files written by Windows encoders and other software
// (see the folder's README), checked with code other than ours: ffprobe's
// packets, ffmpeg's decode, GStreamer and VLC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/samples/sample_files.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/parts_check.h"
#include "tests/support/players.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace rk::samples;
using rk::testsupport::Quote;

// Packet times are kept in whole milliseconds.
constexpr double kTick = 0.0015;

std::vector<std::string> Params() {
    std::vector<std::string> names;
    for (const std::string& f : Files()) names.push_back(Name(f));
    return names;
}

std::string Path(const std::string& name) { return Folder() + "/" + name; }

std::string TestName(const std::string& name) {
    std::string s;
    for (char c : name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

// Readable by every user: VLC runs as nobody under root.
void OpenToAll(const std::string& path) {
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                        (fs::is_directory(path) ? fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec
                                                : fs::perms::none),
                    fs::perm_options::add);
}

rk::testsupport::RunResult Join(const std::string& output, const std::vector<std::string>& inputs,
                                const std::string& scratch, const std::string& option = "") {
    std::string words = option + " " + Quote(output);
    for (const std::string& in : inputs) words += " " + Quote(in);
    return rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " " + words, scratch);
}

// Where a later input must start: the first whole second at or after the
// end of the one before (a reader's clock starts at one second).
double NextStart(double end) { return std::max(1.0, std::ceil(end - kTick)); }

// The bytes of one stream as ffmpeg copies them out.
std::string StreamBytes(const std::string& path, int stream) {
    return rk::testsupport::Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:" + std::to_string(stream) +
                                " -c copy -f data - 2>/dev/null");
}

// Each stream of `output` holds the bytes of the inputs' same stream, in
// order; a last object that an input's end cuts short may be left out.
// Streams pair by their order, attached pictures (which ffprobe makes from
// the header's tags) left out. Gives, per stream, the index of each later
// input's first packet.
void ExpectStreamsAreTheInputs(const std::string& output, const std::vector<std::string>& inputs,
                               std::vector<std::vector<std::size_t>>* pStarts = nullptr) {
    const std::vector<Stream> outStreams = MediaStreams(output), inStreams = MediaStreams(inputs.front());
    ASSERT_EQ(outStreams.size(), inStreams.size());
    if (pStarts) pStarts->assign(inStreams.size(), {});
    for (std::size_t si = 0; si < inStreams.size(); ++si) {
        const std::string got = StreamBytes(output, outStreams[si].index);
        // The inputs' bytes whole, and without the last object of those cut short.
        std::string whole, trimmed;
        std::vector<std::size_t> starts, trimmedStarts;
        std::size_t packets = 0, trimmedPackets = 0;
        for (const std::string& in : inputs) {
            const std::vector<Packet> of = Of(Packets(in), MediaStreams(in)[si].index);
            std::string bytes = StreamBytes(in, MediaStreams(in)[si].index);
            if (&in != &inputs.front()) {
                starts.push_back(packets);
                trimmedStarts.push_back(trimmedPackets);
            }
            whole += bytes;
            packets += of.size();
            if (CutShort(in) && !of.empty()) {
                bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(of.back().size)));
                trimmedPackets += of.size() - 1;
            } else {
                trimmedPackets += of.size();
            }
            trimmed += bytes;
        }
        const bool bTrimmed = got.size() != whole.size() && got.size() == trimmed.size();
        const std::string& want = bTrimmed ? trimmed : whole;
        EXPECT_EQ(got.size(), want.size()) << "stream " << inStreams[si].index;
        EXPECT_TRUE(got == want) << "stream " << inStreams[si].index << ": the bytes differ";
        if (pStarts) (*pStarts)[si] = bTrimmed ? trimmedStarts : starts;
    }
}

// The offset at which packet `start` of each stream lies, against the same
// packet in the input: one value for every stream that has times.
void ExpectOffset(const std::string& output, const std::string& input, const std::vector<std::vector<std::size_t>>& starts,
                  std::size_t part, double expected) {
    const std::vector<Packet> out = Packets(output), in = Packets(input);
    const std::vector<Stream> outStreams = MediaStreams(output), inStreams = MediaStreams(input);
    for (std::size_t si = 0; si < inStreams.size() && si < outStreams.size() && si < starts.size(); ++si) {
        const std::vector<Packet> o = Of(out, outStreams[si].index), i = Of(in, inStreams[si].index);
        if (part >= starts[si].size() || i.empty() || starts[si][part] >= o.size()) continue;
        const Packet& first = o[starts[si][part]];
        if (!first.bHasTime || !i.front().bHasTime) continue;
        EXPECT_NEAR(first.time - i.front().time, expected, kTick) << "stream " << inStreams[si].index;
    }
}

// The time index of a sound-only output names, for each second, the packet
// where its stream's last object at or before that time begins, as ffprobe
// finds the packets.
void ExpectTimeIndexLandsRight(const std::string& output) {
    const std::vector<Stream> streams = MediaStreams(output);
    const bool bPictures = std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return s.type == "video"; });
    const std::vector<Packet> packets = Packets(output);
    if (bPictures || packets.empty()) return;
    const TimeIndex index = ReadTimeIndex(output);
    ASSERT_TRUE(index.bPresent) << "a sound-only output has no Index Object";
    ASSERT_GT(index.intervalMs, 0u);
    const FileFields fields = ReadFields(output);
    ASSERT_GE(index.offsets.size(), static_cast<std::size_t>(std::floor(fields.length * 1000 / index.intervalMs)));
    // ffprobe does not give stream numbers: each specifier must fit one of
    // the streams that hold packets, each stream taken once.
    std::vector<int> unmatched;
    for (const Stream& x : streams)
        if (!Of(packets, x.index).empty()) unmatched.push_back(x.index);
    ASSERT_EQ(index.streams.size(), unmatched.size());
    for (std::size_t s = 0; s < index.streams.size(); ++s) {
        auto fits = [&](int stream) {
            const std::vector<Packet> of = Of(packets, stream);
            for (std::size_t k = 0; k < index.offsets.size(); ++k) {
                const double t = static_cast<double>(k) * index.intervalMs / 1000 - static_cast<double>(fields.prerollMs) / 1000;
                const Packet* want = &of.front();
                for (const Packet& p : of)
                    if (p.bHasTime && p.time <= t + 0.0005) want = &p;
                if (static_cast<long long>(fields.headerSize + 50 + index.offsets[k][s]) != want->pos) return false;
            }
            return true;
        };
        auto it = std::find_if(unmatched.begin(), unmatched.end(), fits);
        EXPECT_NE(it, unmatched.end()) << "the entries for stream " << index.streams[s]
                                       << " do not name where any stream's objects begin";
        if (it != unmatched.end()) unmatched.erase(it);
    }
}

std::string Lines(const std::set<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += "  " + l + "\n";
    return text;
}

// Each player plays the output to its end when it plays the inputs so, with
// no complaint that the inputs do not raise themselves.
void ExpectPlayersAsHappyAsWithTheInputs(const std::string& output, const std::vector<std::string>& inputs) {
    using rk::testsupport::Player;
    for (Player player : {Player::GStreamer, Player::Vlc}) {
        SCOPED_TRACE(rk::testsupport::PlayerName(player));
        // VLC plays long files fast; short ones at its usual pace, where its
        // decoders keep up.
        constexpr int kTimeout = 120;
        const int vlcRate = ReadFields(output).length > 30 ? 32 : 4;
        std::set<std::string> known;
        bool bInputsEnd = true;
        for (const std::string& in : inputs) {
            const auto played = rk::testsupport::Play(player, in, kTimeout, vlcRate);
            if (!played.skipped.empty()) GTEST_SKIP() << played.skipped;
            bInputsEnd = bInputsEnd && played.ended;
            known.insert(played.complaints.begin(), played.complaints.end());
        }
        const auto played = rk::testsupport::Play(player, output, kTimeout, vlcRate);
        if (bInputsEnd) {
            EXPECT_TRUE(played.ended) << played.log;
        }
        // VLC's decoder thread reports this for the self-join of a WMA
        // Lossless file whose objects hold two seconds each, with outputs
        // of earlier builds too: the pacing of its decoder, still open.
        const std::set<std::string> kOpen = {"main decoder error: buffer deadlock prevented"};
        std::set<std::string> added;
        for (const auto& c : played.complaints)
            if (!known.count(c) && !kOpen.count(c)) added.insert(c);
        EXPECT_TRUE(added.empty()) << "complaints that the inputs do not raise:\n" << Lines(added) << "the inputs raise:\n" << Lines(known);
    }
}

TEST(Samples, Folder) {
    if (Folder().empty()) GTEST_SKIP() << "no sample folder: set REELKNIT_SAMPLES to a folder of real ASF files";
    EXPECT_FALSE(Files().empty()) << Folder() << " holds no .wma, .wmv or .asf file";
}

class SelfJoin : public ::testing::TestWithParam<std::string> {};

// Every file joined with itself takes the direct road: each stream twice,
// the second copy at the first whole second at or after the first copy's
// end, the stated length where the content ends (within a frame), sound
// indexed by time, played cleanly. A protected file is refused.
TEST_P(SelfJoin, EachStreamTwiceTheSecondFromTheFirstWholeSecondAfterTheEnd) {
    const std::string input = Path(GetParam());
    rk::testsupport::TempDir dir;
    OpenToAll(dir.Path());
    const std::string output = dir / ("out" + fs::path(input).extension().string());
    const auto run = Join(output, {input, input}, dir / "tool");
    if (ReadFields(input).bProtected) {
        EXPECT_NE(run.status, 0) << run.err;
        EXPECT_FALSE(fs::exists(output));
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Attempting recompression"), std::string::npos) << run.err;
    std::vector<std::vector<std::size_t>> starts;
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAreTheInputs(output, {input, input}, &starts));
    const double end = ContentEnd(input), start = NextStart(end);
    ExpectOffset(output, input, starts, 0, start);
    if (!Packets(input).empty()) {
        const double stated = ReadFields(output).length;
        EXPECT_NEAR(stated, start + end, FrameAllowance(input) + kTick) << "the content ends at " << start + end;
    }
    ExpectTimeIndexLandsRight(output);
    // A file with no packets has nothing to play: GStreamer refuses it and
    // its copy alike, but as it pleases, at once or after hanging until the
    // bound, with other lines each time.
    if (Packets(input).empty()) return;
    OpenToAll(output);
    ExpectPlayersAsHappyAsWithTheInputs(output, {input});
}

INSTANTIATE_TEST_SUITE_P(Files, SelfJoin, ::testing::ValuesIn(Params()),
                         [](const auto& info) { return TestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SelfJoin);

// The README's groups of files that share one encoding: "Groups that share
// one encoding (...): a + b; c + d." Names without their extension.
std::vector<std::vector<std::string>> Groups() {
    std::vector<std::vector<std::string>> groups;
    const std::string folder = Folder();
    if (folder.empty()) return groups;
    std::ifstream readme(folder + "/README.md");
    std::string line, text;
    bool bIn = false;
    while (std::getline(readme, line)) {
        if (line.rfind("Groups that share one encoding", 0) == 0) bIn = true;
        if (bIn && line.empty()) break;
        if (bIn) text += line + " ";
    }
    const auto colon = text.find("):");
    if (colon == std::string::npos) return groups;
    text = text.substr(colon + 2, text.find(". ", colon) - colon - 2);
    std::istringstream parts(text);
    std::string part;
    const std::vector<std::string> files = Files();
    while (std::getline(parts, part, ';')) {
        std::vector<std::string> group;
        std::istringstream names(part);
        std::string name;
        while (std::getline(names, name, '+')) {
            name.erase(0, name.find_first_not_of(" ."));
            name.erase(name.find_last_not_of(" .") + 1);
            for (const std::string& f : files)
                if (fs::path(f).stem().string() == name) group.push_back(Name(f));
        }
        if (group.size() > 1) groups.push_back(group);
    }
    return groups;
}

// The named sample files joined into `dir`, by the road expected.
struct Joined {
    std::vector<std::string> inputs;
    std::string output;
    bool bOk = false;  // exit status 0 (the run's errors are reported)
};
Joined JoinNamed(const rk::testsupport::TempDir& dir, const std::vector<std::string>& names, bool bRecompressed,
                 const std::string& option = "") {
    Joined joined;
    for (const std::string& name : names) joined.inputs.push_back(Path(name));
    joined.output = dir / ("out" + fs::path(joined.inputs.front()).extension().string());
    const auto run = Join(joined.output, joined.inputs, dir / "tool", option);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Attempting recompression") != std::string::npos, bRecompressed) << run.err;
    joined.bOk = run.status == 0;
    return joined;
}

class GroupJoin : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(GroupJoin, TakesTheDirectRoadWithEachInputFromTheFirstWholeSecondAfterTheOneBefore) {
    rk::testsupport::TempDir dir;
    const Joined joined = JoinNamed(dir, GetParam(), false);
    ASSERT_TRUE(joined.bOk);
    const std::vector<std::string>& inputs = joined.inputs;
    const std::string& output = joined.output;
    std::vector<std::vector<std::size_t>> starts;
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAreTheInputs(output, inputs, &starts));
    double start = 0, end = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) {
            start = NextStart(start + end);
            ExpectOffset(output, inputs[i], starts, i - 1, start);
        }
        end = ContentEnd(inputs[i]);
    }
    EXPECT_NEAR(ReadFields(output).length, start + end, FrameAllowance(inputs.back()) + kTick);
    ExpectTimeIndexLandsRight(output);
}

INSTANTIATE_TEST_SUITE_P(Readme, GroupJoin, ::testing::ValuesIn(Groups()), [](const auto& info) {
    std::string name;
    for (const std::string& f : info.param) name += (name.empty() ? "" : "_and_") + TestName(fs::path(f).stem().string());
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GroupJoin);

// Files with pictures in different codecs take the recompression road; each
// input's part shows that input.
const std::vector<std::vector<std::string>> kRecompressions = {
    {"tika-testWMV.wmv", "mm-elephant.asf"},
    {"audioscan-wmv92-with-audio.wmv", "tika-testASF.asf"},
};

std::vector<std::vector<std::string>> Recompressions() {
    std::vector<std::vector<std::string>> present;
    if (Folder().empty()) return present;
    for (const auto& join : kRecompressions)
        if (std::all_of(join.begin(), join.end(), [](const std::string& n) { return fs::exists(Path(n)); }))
            present.push_back(join);
    return present;
}

class Recompression : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Recompression, EachPartShowsItsInput) {
    rk::testsupport::TempDir dir;
    const Joined joined = JoinNamed(dir, GetParam(), true, "-12");
    ASSERT_TRUE(joined.bOk);
    EXPECT_EQ(rk::testsupport::PartsMismatch(joined.output, joined.inputs), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, Recompression, ::testing::ValuesIn(Recompressions()), [](const auto& info) {
    std::string name;
    for (const std::string& f : info.param) name += (name.empty() ? "" : "_and_") + TestName(fs::path(f).stem().string());
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Recompression);

}  // namespace
