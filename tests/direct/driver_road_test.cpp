// The direct road as a user meets it: build/reelknit on ffmpeg-made clips,
// its console text and exit status.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "asf_fixtures.h"
#include "media_helpers.h"
#include "protected_file.h"

namespace wmf_test {
namespace {

// The whole of standard error when the direct road succeeds, and the first line when it fails.
const char kAttempt[] = "Attempting direct concatenation without recompression...\n";

struct Result {
    std::string out, err;
    int code = -1;
};

// The members are public because the prepare functions further down reach them through a
// DriverRoad reference.
class DriverRoad : public ::testing::Test {
public:
    void SetUp() override {
        tool = RK_REELKNIT_PATH;
        for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(MakeClip(F(n)));
    }
    std::string F(const std::string& name) const { return dir.File(name + ".wmv"); }
    // args goes to the shell as it stands, so callers quote their paths. Standard error is sent to
    // a file to keep it apart from the captured output, and the empty standard input keeps the
    // tool from waiting for an answer.
    Result Tool(const std::string& args) {
        Result r;
        r.out = wmf_test::Run(Quote(tool) + " " + args + " 2>" + Quote(dir.File("err.txt")) + " </dev/null", &r.code);
        auto bytes = ReadAll(dir.File("err.txt"));
        r.err.assign(bytes.begin(), bytes.end());
        return r;
    }
    size_t PacketCount(const std::string& path) { return FramePackets(path).size(); }

    TempDir dir;
    std::string tool;
};

// The output comes first on the command line, then the inputs in order. Joining without
// recompression must neither lose nor add a packet, so the output's count is the sum of the
// inputs' counts.
TEST_F(DriverRoad, ThreeClipsJoinWithOneLineOfProgress) {
    Result r = Tool(Quote(F("out")) + " " + Quote(F("a")) + " " + Quote(F("b")) + " " + Quote(F("c")));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kAttempt);
    EXPECT_EQ(PacketCount(F("out")), PacketCount(F("a")) + PacketCount(F("b")) + PacketCount(F("c")));
    EXPECT_EQ(wmf_test::DecodeErrors(F("out")), "");
}

// Both roads refuse to write an input; the status is the sharing
// violation's low byte.
TEST_F(DriverRoad, OutputNamedLikeAnInputIsAFatalError) {
    // Counted before the run and compared at the end, to show that the refused input was left as
    // it was.
    const size_t before = PacketCount(F("a"));
    Result r = Tool(Quote(F("a")) + " " + Quote(F("a")) + " " + Quote(F("b")));
    // The sharing violation is Win32 error 32, as an HRESULT 0x80070020; its low byte is 0x20.
    EXPECT_EQ(r.code, 0x20);
    EXPECT_NE(r.err.find("Direct concatenation failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Fatal Error!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ERROR_SHARING_VIOLATION"), std::string::npos) << r.err;
    EXPECT_EQ(PacketCount(F("a")), before);
}

// One way to make the direct road fail: prepare sets up the files and fills in the arguments,
// failure is the text expected for it, and name becomes the test's name.
struct FailCase {
    const char* name;
    const char* failure;  // the exception's lines after "Direct concatenation failed"
    void (*prepare)(DriverRoad& t, std::string& args);
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class DriverRoadFails : public DriverRoad, public ::testing::WithParamInterface<FailCase> {
public:
    // Writes b anew with a frame size of its own, so that it no longer matches a.
    static void Frame(DriverRoad& t, std::string& args) {
        ASSERT_TRUE(MakeClip(t.F("b"), 2.0, "176x144"));
        args = Quote(t.F("out")) + " " + Quote(t.F("a")) + " " + Quote(t.F("b"));
    }
    // No clip called "nothing" is ever made.
    static void Missing(DriverRoad& t, std::string& args) {
        args = Quote(t.F("out")) + " " + Quote(t.F("a")) + " " + Quote(t.F("nothing"));
    }
    static void Single(DriverRoad& t, std::string& args) { args = "-3 " + Quote(t.F("out")) + " " + Quote(t.F("a")); }
    // Only the last of three inputs is marked, so one protected file must be enough to refuse the
    // whole join.
    static void Protected(DriverRoad& t, std::string& args) {
        ASSERT_TRUE(AddEncryptionObject(t.F("c"), Encryption::Content));
        args = Quote(t.F("out")) + " " + Quote(t.F("a")) + " " + Quote(t.F("b")) + " " + Quote(t.F("c"));
    }
};

// Checks that the direct failure is printed word for word and that recompression is then tried.
// The exit status is not checked, so the outcome of the second road does not matter here.
TEST_P(DriverRoadFails, FallsBackWithTheDirectFailure) {
    std::string args;
    GetParam().prepare(*this, args);
    Result r = Tool(args);
    const std::string head = std::string(kAttempt) + "Direct concatenation failed\n" + GetParam().failure;
    ASSERT_GE(r.err.size(), head.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    // The name line, an empty line, then the recompression road's two lines.
    size_t name = r.err.find("Name: ", head.size());
    // The name line has to start exactly where the expected text ends; an extra line between them
    // fails the test.
    ASSERT_EQ(name, head.size()) << r.err;
    size_t next = r.err.find("\n\nAttempting recompression...\nUsing encoding profile '", name);
    EXPECT_NE(next, std::string::npos) << r.err;
}

// The number in brackets is the same HRESULT as an unsigned decimal: 0x80070002 is 2147942402.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRoadFails,
    ::testing::Values(
        FailCase{"DifferentFrameSize", "Streams did not match between files...\nHRESULT: 0x80040200 (2147746304)\n",
                 DriverRoadFails::Frame},
        FailCase{"MissingInput", "pEditor->Open(wsFileName.c_str())\nHRESULT: 0x80070002 (2147942402)\n",
                 DriverRoadFails::Missing},
        FailCase{"SingleInput", "Assertion : vwsInFiles.size() >= 2\nHRESULT: 0x8000ffff (2147549183)\n",
                 DriverRoadFails::Single},
        FailCase{"ProtectedInput", "One or more input files are protected!\nHRESULT: 0x80070005 (2147942405)\n",
                 DriverRoadFails::Protected}),
    [](const auto& info) { return std::string(info.param.name); });

// Files of the kinds Windows tools write, joined with themselves: the direct
// road takes them, with one line of progress and exit status 0.
struct KindCase {
    const char* name;
    // A function and not a finished FileDef, so the file is built only when its test runs.
    FileDef (*make)();
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DriverRoadKinds : public DriverRoad, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DriverRoadKinds, JoinWithThemselvesDirectly) {
    const std::string in = dir.File("in.asf"), out = dir.File("out.asf");
    WriteAll(in, BuildFile(GetParam().make()));
    Result r = Tool(Quote(out) + " " + Quote(in) + " " + Quote(in));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, kAttempt);
    // An exit status of 0 is not enough: the output must also have a header that can be walked.
    EXPECT_FALSE(WalkHeader(ReadAll(out)).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, DriverRoadKinds,
                         ::testing::Values(KindCase{"BinaryMediaOnlyInExtendedProperties", BinaryMediaOnlyInExtendedProperties},
                                           KindCase{"JfifImageAndMp3", JfifImageAndMp3},
                                           KindCase{"CommandStreamWithoutPackets", CommandStreamWithoutPackets}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
