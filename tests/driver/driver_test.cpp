/*
 * Checks the command line driver at two levels. The option parser and the exit status mapping are
 * called in-process with tables of cases, while the other tests run the built tool through a shell
 * and compare its exit status, standard output and standard error. Expected usage text, profile
 * lines and stream lists are built from the stock profile table, so they follow changes to it. The
 * last test also needs ffmpeg and ffprobe on the search path, to make its inputs and to inspect
 * what the tool wrote.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/exit_status.h"
#include "platform/mediatypes.h"
#include "runtime/wmf/stock_profiles.h"

namespace {

namespace fs = std::filesystem;

// The call returns the chosen profile index, takes the option word out of argv and lowers argc to
// match. With "-7x out.wmv a.wmv", argc goes from 4 to 3 and the two file names move down one
// place.
TEST(ProfileOptionTest, WordTable) {
    struct Case {
        std::vector<std::string> words;  // after the tool's name
        std::size_t nProfiles;
        int nProfile;
        std::vector<std::string> left;
    };
    // Text without a number gives 0, and a number outside the list, on either side, gives the last
    // profile: "--2" reads as -2 and yields 9 of 10. With no option the last profile is chosen
    // too.
    const Case cases[] = {
        {{"-abc", "out.wmv", "a.wmv"}, 10, 0, {"out.wmv", "a.wmv"}},
        {{"-", "out.wmv", "a.wmv"}, 10, 0, {"out.wmv", "a.wmv"}},
        {{"-7x", "out.wmv", "a.wmv"}, 10, 7, {"out.wmv", "a.wmv"}},
        {{"-7x", "out.wmv", "a.wmv"}, 7, 6, {"out.wmv", "a.wmv"}},       // at the list's size
        {{"--2", "out.wmv", "a.wmv", "b.wmv"}, 10, 9, {"out.wmv", "a.wmv", "b.wmv"}},
        {{"-99999999999", "o", "a"}, 10, 9, {"o", "a"}},                  // beyond int
        {{"- 3", "o", "a"}, 10, 3, {"o", "a"}},                           // blanks skipped like atoi
        {{"-+2", "o", "a"}, 10, 2, {"o", "a"}},
        {{"out.wmv", "a.wmv", "-b.wmv"}, 10, 9, {"out.wmv", "a.wmv", "-b.wmv"}},  // absent: later dashes are names
        {{"-0", "o", "a", "b"}, 1, 0, {"o", "a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"reelknit"};
        storage.insert(storage.end(), c.words.begin(), c.words.end());
        // The pointers refer to the strings in storage, so storage must be complete before this
        // loop; a later insertion could move the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        EXPECT_EQ(TakeProfileOption(argc, argv.data(), c.nProfiles), c.nProfile) << c.words[0];
        // This must follow the call, because argc is changed by it.
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left) << c.words[0];
        // The terminating null has to move down with the words, so that argv still ends at the new
        // argc.
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    }
}

// A process exit status keeps only 8 bits, so a failure whose low byte is 0 would look like
// success to a shell. Such results become 1; others keep their low byte, as E_FAIL (0x80004005)
// gives 0x05.
TEST(ExitStatusTest, FailuresNeverReadAsSuccess) {
    struct Case {
        int nResult;
        int nStatus;
    };
    const Case cases[] = {
        {0, 0},
        {E_UNEXPECTED, 0xFF},
        {E_FAIL, 0x05},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x02},
        {RK_HR(0x80040200u), 1},  // low 8 bits are 0
        {RK_HR(0xC00D0B00u), 1},
        {-1, 0xFF},
    };
    for (const Case& c : cases) EXPECT_EQ(ExitStatusFromResult(c.nResult), c.nStatus) << std::hex << c.nResult;
}

struct ToolRun {
    int nStatus;
    std::string sOut;
    std::string sErr;
};

// A file that cannot be opened reads as an empty string, so a missing capture shows up as a text
// mismatch in the caller.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs build/reelknit with the given words; no stdin.
ToolRun RunTool(const std::vector<std::string>& words) {
    // The process id keeps parallel test processes apart, but calls within one process share the
    // folder, so they must not overlap.
    fs::path dir = fs::temp_directory_path() / ("rk_driver_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string command = "'" RK_TOOL "'";
    // Words are put between single quotes without escaping, so none may contain a single quote
    // itself.
    for (const std::string& w : words) command += " '" + w + "'";
    command += " </dev/null >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    int raw = std::system(command.c_str());
    // Both captures are read here, before the folder is removed. A status of -1 means that the
    // shell did not exit normally, which no expected status equals.
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
    fs::remove_all(dir);
    return run;
}

std::string ExpectedUsage() {
    std::string s =
        "Reelknit\n"
        "\tUsage : reelknit [-x] <outfile> <infile> <infile> [<infile ...]\n"
        "\tx is the index of the WMV profile (used if recompression is needed)\n"
        "\tThe profile should be one which has both audio and video encoding\n"
        "\n"
        "\tProfiles : \n";
    for (std::size_t i = 0; i < rk::wmf::StockProfileCount(); ++i) {
        std::wstring w = rk::wmf::StockProfileSpec(i).wsName;
        // Narrowing character by character is right only for ASCII profile names. The number
        // printed is the index that the option takes.
        s += "\t" + std::to_string(i) + ". " + std::string(w.begin(), w.end()) + "\n";
    }
    return s;
}

TEST(UsageTest, TooFewWordsPrintUsageAndExit255) {
    // The words are counted before the option is taken out: "-3 out.wmv" is two words and falls
    // short just as two file names do.
    const std::vector<std::string> cases[] = {{}, {"out.wmv"}, {"out.wmv", "a.wmv"}, {"-3", "out.wmv"}};
    for (const auto& words : cases) {
        ToolRun run = RunTool(words);
        EXPECT_EQ(run.nStatus, 255) << words.size();
        EXPECT_EQ(run.sOut, ExpectedUsage());
        EXPECT_EQ(run.sErr, "");
    }
}

std::string ProfileName(std::size_t i) {
    std::wstring w = rk::wmf::StockProfileSpec(i).wsName;
    return std::string(w.begin(), w.end());
}

// With the option, four words pass the count test but leave one input: the
// direct road refuses it and the recompression road is tried with profile 3.
TEST(UsageTest, OptionWithOneInputFallsBackToRecompression) {
    ToolRun run = RunTool({"-3", "/nonexistent/out.wmv", "/nonexistent/a.wmv"});
    EXPECT_EQ(run.sOut, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the profile line is left open.
    EXPECT_EQ(run.sErr.rfind("Attempting direct concatenation without recompression...\n"
                             "Direct concatenation failed\n"
                             "Assertion : vwsInFiles.size() >= 2\n"
                             "HRESULT: 0x8000ffff (2147549183)\n"
                             "Name: E_UNEXPECTED\n"
                             "\n"
                             "Attempting recompression...\n"
                             "Using encoding profile '" +
                                 ProfileName(3) + "'\n",
                             0),
              0u)
        << run.sErr;
    EXPECT_NE(run.nStatus, 0);
}

TEST(UsageTest, MissingInputsEndAsFatalError) {
    // Three file names satisfy the direct road's minimum of two inputs, so here it fails on the
    // files themselves, and recompression with profile 2 then fails as well.
    ToolRun run = RunTool({"-2", "/nonexistent/out.wmv", "/nonexistent/a.wmv", "/nonexistent/b.wmv"});
    EXPECT_EQ(run.sOut, "");
    EXPECT_EQ(run.sErr.rfind("Attempting direct concatenation without recompression...\n"
                             "Direct concatenation failed\n",
                             0),
              0u)
        << run.sErr;
    std::wstring w = rk::wmf::StockProfileSpec(2).wsName;
    EXPECT_NE(run.sErr.find("Attempting recompression...\nUsing encoding profile '" + std::string(w.begin(), w.end()) +
                            "'\n"),
              std::string::npos)
        << run.sErr;
    EXPECT_NE(run.sErr.find("Fatal Error!\n"), std::string::npos) << run.sErr;
    EXPECT_NE(run.nStatus, 0);
}

// Only standard output is returned and the command's exit status is dropped. A command that cannot
// be started gives an empty string, so callers notice failure through the text.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof(buf), f)) out += buf;
        ::pclose(f);
    }
    return out;
}

// What ffprobe should report for a stock profile's streams, in its order.
std::string ExpectedStreams(const rk::wmf::ProfileSpec& spec) {
    // One line is built for each stream, in profile order: a 320x240 WMV1 stream gives
    // "wmv1,320,240", and 22050 Hz mono audio gives "wmav2,22050,1".
    std::string s;
    for (const auto& stream : spec.streams) {
        const auto& mt = stream.mediaType;
        if (mt.majortype == MEDIATYPE_Video) {
            VIDEOINFOHEADER vih;
            // The format block is raw bytes with no promised alignment for the header, hence a
            // copy instead of a cast. The block must be at least as long as the header.
            std::memcpy(&vih, mt.format.data(), sizeof(vih));
            s += (mt.subtype == MEDIASUBTYPE_WMV1 ? "wmv1," : "wmv2,") + std::to_string(vih.bmiHeader.biWidth) + "," +
                 std::to_string(vih.bmiHeader.biHeight) + "\n";
        } else {
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, mt.format.data(), sizeof(wfx));
            s += "wmav2," + std::to_string(wfx.nSamplesPerSec) + "," + std::to_string(wfx.nChannels) + "\n";
        }
    }
    return s;
}

// Every audio+video stock profile can be encoded: two inputs of different
// encodings are joined by recompression with it, and ffprobe finds the
// profile's streams in the output.
TEST(StockProfileJoinTest, EveryAudioVideoProfileEncodes) {
    fs::path dir = fs::temp_directory_path() / ("rk_profile_join_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string a = (dir / "a.wmv").string(), b = (dir / "b.wmv").string();
    std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
    ASSERT_EQ(std::system((ffmpeg + "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.6 "
                                    "-f lavfi -i sine=sample_rate=44100:duration=0.6 -c:v wmv2 -c:a wmav2 -ac 2 '" +
                           a + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((ffmpeg + "-f lavfi -i testsrc2=size=176x144:rate=15:duration=0.6 "
                                    "-f lavfi -i sine=sample_rate=22050:duration=0.6 -c:v wmv1 -c:a wmav2 -ac 1 '" +
                           b + "'")
                              .c_str()),
              0);
    int nJoined = 0;
    for (std::size_t i = 0; i < rk::wmf::StockProfileCount(); ++i) {
        rk::wmf::ProfileSpec spec = rk::wmf::StockProfileSpec(i);
        // Profiles with any other number of streams are passed over; two streams are taken to mean
        // one audio and one video.
        if (spec.streams.size() != 2) continue;
        std::string out = (dir / ("out" + std::to_string(i) + ".wmv")).string();
        ToolRun run = RunTool({"-" + std::to_string(i), out, a, b});
        EXPECT_EQ(run.nStatus, 0) << i << "\n" << run.sErr;
        // Comparing the whole text checks the number and order of the streams as well as their
        // parameters.
        EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels "
                          "-of csv=p=0 '" +
                          out + "'"),
                  ExpectedStreams(spec))
            << i;
        ++nJoined;
    }
    // Guards against a loop that skipped nearly every profile and so passed without testing
    // anything.
    EXPECT_GE(nJoined, 2);
    fs::remove_all(dir);
}

}  // namespace
