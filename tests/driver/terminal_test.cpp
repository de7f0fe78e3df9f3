// What a person at a terminal sees: the progress line (only on a terminal,
// erased before the tool's next line) and the debugger output mirrored on
// request. The tool runs under a pseudo-terminal made by script(1).
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "progress/progress_line.h"
#include "tests/support/support.h"

namespace {

namespace ts = rk::testsupport;

constexpr LONGLONG SECOND = 10000000;

TEST(ProgressTextTest, Table) {
    struct Case {
        LONGLONG llDone, llTotal;
        double fElapsed;
        const char* szText;
    };
    const Case cases[] = {
        {0, 40 * SECOND, 0.0, "0% done, 0:00 elapsed, --x real time, -- left"},
        {10 * SECOND, 40 * SECOND, 2.0, "25% done, 0:02 elapsed, 5.0x real time, 0:06 left"},
        {20 * SECOND, 40 * SECOND, 40.0, "50% done, 0:40 elapsed, 0.5x real time, 0:40 left"},
        {3600 * SECOND, 7200 * SECOND, 3725.0, "50% done, 1:02:05 elapsed, 1.0x real time, 1:02:05 left"},
        {41 * SECOND, 40 * SECOND, 4.0, "100% done, 0:04 elapsed, 10.0x real time, 0:00 left"},  // clamped
        {-5, 40 * SECOND, 1.0, "0% done, 0:01 elapsed, --x real time, -- left"},
        {SECOND, 3 * SECOND, 0.0, "33% done, 0:00 elapsed, --x real time, -- left"},  // nothing to divide by
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProgress(c.llDone, c.llTotal, c.fElapsed), c.szText) << c.llDone;
}

struct Clips {
    ts::TempDir dir;
    std::string a = dir.File("a.wmv"), b = dir.File("b.wmv"), out = dir.File("out.wmv");
};

// Two 20 s inputs of different encodings, so the run takes the recompression road.
const Clips& RecompressionClips() {
    static Clips clips;
    static bool made = ts::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=15:duration=20 -f lavfi "
                                  "-i sine=sample_rate=22050:duration=20 -c:v wmv2 -c:a wmav2 " + ts::Quote(clips.a)) &&
                       ts::Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=10:duration=20 -f lavfi "
                                  "-i sine=sample_rate=16000:duration=20 -c:v wmv1 -c:a wmav2 " + ts::Quote(clips.b));
    EXPECT_TRUE(made);
    return clips;
}

std::string Tool(const std::vector<std::string>& words) {
    std::string command = ts::Quote(RK_TOOL);
    for (const std::string& w : words) command += " " + ts::Quote(w);
    return command;
}

// The tool's standard error when it goes to a file (standard output discarded).
std::string RedirectedErrors(const std::string& command) {
    return ts::Run("{ " + command + "; } 2>&1 >/dev/null </dev/null");
}

// Everything the terminal got, with the terminal's CR LF line ends made LF.
std::string UnderTerminal(const std::string& command, int* status) {
    std::string raw = ts::Run("script -qec " + ts::Quote(command) + " /dev/null </dev/null", status);
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return text;
}

const char* const ERASE = "\r\033[K";

// The terminal's text without the status lines: each one starts with an
// erase and ends where the next erase begins.
std::string WithoutStatusLines(const std::string& s) {
    std::string out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t erase = s.find(ERASE, pos);
        out.append(s, pos, erase == std::string::npos ? std::string::npos : erase - pos);
        if (erase == std::string::npos) break;
        pos = erase + std::strlen(ERASE);
        size_t next = s.find_first_of("\r\n", pos);
        if (next == std::string::npos) break;
        pos = s[next] == '\n' ? next + 1 : next;  // an erase cleared the line before a tool line
        if (s[next] == '\n') ADD_FAILURE() << "a status line ended by a newline instead of an erase";
    }
    return out;
}

TEST(TerminalProgressTest, RecompressionShowsItsShareInOrderAndLeavesToolLinesIntact) {
    const Clips& clips = RecompressionClips();
    int status = -1;
    std::string terminal = UnderTerminal(Tool({clips.out, clips.a, clips.b}), &status);
    EXPECT_EQ(status, 0) << terminal;

    // Each status line: an erase, then "<n>% done, <elapsed> elapsed, <speed>x real time, <left> left".
    std::vector<int> percentages, elapsed;
    for (size_t pos = terminal.find(ERASE); pos != std::string::npos; pos = terminal.find(ERASE, pos + 1)) {
        std::string line = terminal.substr(pos + std::strlen(ERASE));
        line = line.substr(0, line.find_first_of("\r\n"));
        if (line.empty()) continue;  // the final erase
        size_t digits = line.find_first_not_of("0123456789");
        ASSERT_TRUE(digits > 0 && digits != std::string::npos) << line;
        EXPECT_EQ(line.substr(digits, 7), "% done,") << line;
        EXPECT_NE(line.find(" elapsed, "), std::string::npos) << line;
        EXPECT_NE(line.find("x real time, "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 5), " left") << line;
        percentages.push_back(std::stoi(line.substr(0, digits)));
        // The elapsed time, m:ss or h:mm:ss, in seconds.
        const size_t from = digits + 7 + 1, to = line.find(" elapsed, ");
        if (to == std::string::npos || to < from) continue;
        int seconds = 0;
        std::istringstream clock(line.substr(from, to - from));
        for (std::string part; std::getline(clock, part, ':');) seconds = seconds * 60 + std::stoi(part);
        elapsed.push_back(seconds);
    }
    // How many lines come depends on the machine's speed (the first at
    // once, then one every 200 ms at most), so only what is shown is judged:
    // a line at least, and shares and elapsed times that never go back.
    EXPECT_FALSE(percentages.empty()) << terminal;
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << terminal;
    EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end())) << terminal;
    EXPECT_LE(percentages.empty() ? 0 : percentages.back(), 100);

    // Without the status lines the terminal shows exactly what a file gets.
    std::string file = RedirectedErrors(Tool({clips.out, clips.a, clips.b}));
    EXPECT_EQ(WithoutStatusLines(terminal), file);
    EXPECT_NE(file.find("Attempting recompression...\n"), std::string::npos) << file;
}

TEST(TerminalProgressTest, AStopSignalErasesTheStatusLine) {
    const Clips& clips = RecompressionClips();
    ts::TempDir dir;
    const std::string pid = dir.File("pid"), screen = dir.File("screen"), out = dir.File("out.wmv");
    // In the pseudo-terminal the shell notes its process id and becomes the
    // tool; once the terminal shows a status line the tool gets SIGTERM (a
    // shell's background job ignores SIGINT, and so would the tool).
    const std::string inner = "echo $$ >" + ts::Quote(pid) + "; exec " + Tool({out, clips.a, clips.b});
    const std::string command = "script -qfec " + ts::Quote(inner) + " /dev/null </dev/null >" + ts::Quote(screen) +
                                " 2>&1 & s=$!; for i in $(seq 3000); do grep -q '% done' " + ts::Quote(screen) +
                                " && break; sleep 0.01; done; kill -TERM $(cat " + ts::Quote(pid) + "); wait $s";
    int status = -1;
    ts::Run(command, &status);
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::vector<unsigned char> bytes = ts::ReadAll(screen);
    const std::string terminal(bytes.begin(), bytes.end());
    // A status line was showing, and the terminal's last bytes erase it.
    const size_t shown = terminal.rfind("% done");
    ASSERT_NE(shown, std::string::npos) << terminal;
    const size_t erase = terminal.rfind(ERASE);
    ASSERT_NE(erase, std::string::npos) << terminal;
    EXPECT_GT(erase, shown) << terminal;
    EXPECT_EQ(erase + std::strlen(ERASE), terminal.size()) << terminal;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(TerminalProgressTest, NothingExtraWhenStandardErrorIsAFile) {
    const Clips& clips = RecompressionClips();
    std::string file = RedirectedErrors(Tool({clips.out, clips.a, clips.b}));
    const std::string expected_start =
        "Attempting direct concatenation without recompression...\n"
        "Direct concatenation failed\n";
    EXPECT_EQ(file.rfind(expected_start, 0), 0u) << file;
    EXPECT_EQ(file.find('\r'), std::string::npos) << file;
    EXPECT_EQ(file.find('\033'), std::string::npos) << file;
    EXPECT_EQ(file.find("% done"), std::string::npos) << file;
    EXPECT_EQ(file.find("reelknit debug: "), std::string::npos) << file;
    // The run ends with the profile line: the join itself prints nothing.
    EXPECT_EQ(file.substr(file.rfind("\n", file.size() - 2) + 1).rfind("Using encoding profile '", 0), 0u) << file;
}

TEST(DebugMirrorTest, JunkInputIsNamedOnlyWhenAsked) {
    const Clips& clips = RecompressionClips();
    ts::TempDir dir;
    std::vector<unsigned char> junk(20 * 1024);
    unsigned int seed = 14;
    for (auto& byte : junk) byte = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    std::string junkPath = dir.File("junk.wmv");
    ts::WriteAll(junkPath, junk);
    // A relative name, as a user types it: the message must carry that name.
    auto command = [&](const std::string& env) {
        return "cd " + ts::Quote(dir.Path()) + " && " + env + Tool({dir.File("out.wmv"), clips.a, "junk.wmv"});
    };

    std::string quiet = RedirectedErrors(command(""));
    EXPECT_EQ(quiet.find("reelknit debug: "), std::string::npos) << quiet;
    // Without the variable one line names the input the run failed on: the
    // last, and nothing before it names the file.
    const std::size_t line = quiet.rfind("\nwarning: junk.wmv: cannot be read: ");
    ASSERT_NE(line, std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("junk.wmv"), line + 10) << quiet;
    EXPECT_EQ(quiet.find('\n', line + 1) + 1, quiet.size()) << quiet;

    for (const char* szValue : {"1", "yes"}) {
        std::string loud = RedirectedErrors(command("REELKNIT_DEBUG=" + std::string(szValue) + " "));
        // The tool's own lines are all still there, unprefixed and in order.
        std::string own;
        bool bNamed = false;
        std::istringstream lines(loud);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("reelknit debug: ", 0) != 0)
                own += line + "\n";
            else if (line.find("junk.wmv") != std::string::npos)
                bNamed = true;
        }
        EXPECT_TRUE(bNamed) << loud;
        EXPECT_EQ(own, quiet);
    }
    std::string off = RedirectedErrors(command("REELKNIT_DEBUG=0 "));
    EXPECT_EQ(off, quiet);
}

}  // namespace
