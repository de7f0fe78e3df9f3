// Outputs of both roads, and of a sound-only join, played by GStreamer
// (asfdemux) and VLC (its asf module): each must play to its end, with the
// streams of its inputs, and with no complaint of the demuxer or the
// decoders that playing the inputs does not raise as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/media.h"
#include "tests/support/players.h"
#include "tests/support/shell.h"

namespace {

using rk::testsupport::Play;
using rk::testsupport::Player;
using rk::testsupport::PlayResult;
using rk::testsupport::Quote;

// Joins short generated clips with the tool, then plays the inputs and the output in one player
// and compares what the player reports. Each row of the case table is paired with each player, and
// one test body serves all the pairs. The order matters: the clips must exist before the join, and
// the inputs are played before the output, because their complaints and stream count are the
// measure the output is held to. A complaint fails the test when no input raised it, so a player's
// usual grumbling about such files is tolerated.
struct Clip {
    const char* name;
    const char* ffmpegArgs;
};

struct JoinCase {
    const char* name;
    std::vector<Clip> inputs;
    const char* option;  // the profile option, for recompression
    const char* output;
    bool recompressed;  // the road the join must take
};

const JoinCase kCases[] = {
    {"DirectJoin",
     {{"a.wmv", "-f lavfi -i testsrc=size=160x120:rate=15:duration=1 -f lavfi -i "
                "sine=frequency=440:sample_rate=22050:duration=1 -c:v wmv2 -c:a wmav2"},
      {"b.wmv", "-f lavfi -i testsrc2=size=160x120:rate=15:duration=1 -f lavfi -i "
                "sine=frequency=660:sample_rate=22050:duration=1 -c:v wmv2 -c:a wmav2"}},
     "",
     "out.wmv",
     false},
    {"RecompressedJoin",
     {{"a.wmv", "-f lavfi -i testsrc=size=160x120:rate=15:duration=1 -f lavfi -i "
                "sine=frequency=440:sample_rate=22050:duration=1 -c:v wmv2 -c:a wmav2"},
      {"b.wmv", "-f lavfi -i testsrc2=size=176x144:rate=10:duration=1 -f lavfi -i "
                "sine=frequency=660:sample_rate=16000:duration=1 -c:v wmv1 -c:a wmav2"}},
     "-12",
     "out.wmv",
     true},
    {"AudioJoin",
     {{"a.wma", "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a wmav2"},
      {"b.wma", "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=1 -c:a wmav2"}},
     "",
     "out.wma",
     false},
};

void PrintTo(const JoinCase& join, std::ostream* os) { *os << join.name; }

// Readable by every user: VLC runs as nobody under root.
void OpenToAll(const std::string& path) {
    namespace fs = std::filesystem;
    // Directories get the execute bits too, as without them a user can't reach the files inside,
    // however readable these are. The add option leaves the bits already set in place.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                              (fs::is_directory(path) ? fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec
                                                      : fs::perms::none),
                    fs::perm_options::add);
}

std::string Lines(const std::set<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += "  " + l + "\n";
    return text;
}

class PlayersTest : public ::testing::TestWithParam<std::tuple<JoinCase, Player>> {};

TEST_P(PlayersTest, OutputPlaysToTheEndAsCleanlyAsItsInputs) {
    const auto& [join, player] = GetParam();
    rk::testsupport::TempDir dir;
    // The directory is opened before any file is made in it; each file is then opened once it
    // exists.
    OpenToAll(dir.Path());
    std::string words = std::string(join.option) + " " + Quote(dir / join.output);
    for (const Clip& clip : join.inputs) {
        ASSERT_TRUE(rk::testsupport::MakeMedia(clip.ffmpegArgs, dir / clip.name)) << clip.name;
        OpenToAll(dir / clip.name);
        words += " " + Quote(dir / clip.name);
    }
    const rk::testsupport::RunResult run =
        rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " " + words, dir / "tool");
    ASSERT_EQ(run.status, 0) << run.err;
    // Both sides are bools, so this fails either way: when a direct case falls back to
    // recompression, and when a recompression case is joined directly.
    EXPECT_EQ(run.err.find("Attempting recompression") != std::string::npos, join.recompressed) << run.err;
    OpenToAll(dir / join.output);

    std::set<std::string> known;
    int inputStreams = 0;
    for (const Clip& clip : join.inputs) {
        const PlayResult input = Play(player, dir / clip.name);
        // The skip leaves the test body at once, but the join above has been run and checked by
        // then.
        if (!input.skipped.empty()) GTEST_SKIP() << input.skipped;
        ASSERT_TRUE(input.ended) << "the input " << clip.name << " does not play:\n" << input.log;
        known.insert(input.complaints.begin(), input.complaints.end());
        // The last input's count stands for all, which holds as long as the inputs of a case have
        // equal stream counts: two each in the first two cases, one each in the sound-only case.
        inputStreams = input.streams;
    }
    const PlayResult output = Play(player, dir / join.output);
    EXPECT_TRUE(output.ended) << output.log;
    EXPECT_EQ(output.streams, inputStreams) << output.log;
    std::set<std::string> added;
    // The set difference of output and inputs: a complaint raised several times is listed once,
    // and one known from either input is dropped.
    for (const auto& c : output.complaints)
        if (!known.count(c)) added.insert(c);
    EXPECT_TRUE(added.empty()) << "complaints that the inputs do not raise:\n"
                               << Lines(added) << "the inputs raise:\n"
                               << Lines(known);
}

// Three cases by two players make six tests. The joined names must be unique within the suite and
// made of letters, digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Joins, PlayersTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Player::GStreamer, Player::Vlc)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    rk::testsupport::PlayerName(std::get<1>(info.param));
                         });

}  // namespace
