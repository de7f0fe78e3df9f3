// Outputs and inputs that are not plain files, limits and interrupts, run
// through the tool itself: each is refused or cleaned up, never leaves a
// temporary file, and never changes what was there before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/robustness/tool_run.h"
#include "tests/runtime/wmf/protected_file.h"
#include "tests/support/support.h"

namespace rk::robustness {
namespace {

using namespace rk::testsupport;

// Two clips of one encoding (the direct road) and one of another (the
// recompression road), small and short.
class ToolPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const std::string clip = " -f lavfi -i testsrc=size=160x120:rate=15:duration=1 -f lavfi -i sine=sample_rate=22050:duration=1 ";
        ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv2 -c:a wmav2 " + Quote(s_dir->File("a.wmv"))));
        ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv2 -c:a wmav2 " + Quote(s_dir->File("b.wmv"))));
        ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv1 -c:a wmav2 " + Quote(s_dir->File("other.wmv"))));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string In(const char* name) { return s_dir->File(name); }
    std::string F(const std::string& name) const { return m_dir.File(name); }
    ToolResult Run(const std::vector<std::string>& words, const ToolOptions& options = {}) {
        return RunTool(words, m_dir.Path(), options);
    }

    static TempDir* s_dir;
    TempDir m_dir;
};
TempDir* ToolPaths::s_dir = nullptr;

void ExpectFatal(const ToolResult& r) {
    EXPECT_FALSE(r.bTimedOut);
    EXPECT_FALSE(r.bSignaled) << r.signal;
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Fatal Error!"), std::string::npos) << r.err;
}

bool Decodes(const std::string& path) { return DecodeErrors(path).empty(); }

// An existing output that is not a regular file is refused by both roads
// when they are given the name, before any sample is read, and stays what
// it was.
TEST_F(ToolPaths, OutputThatIsNotAFileIsRefused) {
    ASSERT_EQ(::mkfifo(F("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(F("folder").c_str(), 0755), 0);
    for (const char* second : {"b.wmv", "other.wmv"}) {
        for (const char* out : {"fifo", "folder"}) {
            SCOPED_TRACE(std::string(out) + " after " + second);
            const ToolResult r = Run({"-10", F(out), In("a.wmv"), In(second)});
            ExpectFatal(r);
            EXPECT_NE(r.err.find("E_ACCESSDENIED"), std::string::npos) << r.err;
            struct stat st {};
            ASSERT_EQ(::stat(F(out).c_str(), &st), 0);
            EXPECT_TRUE(std::string(out) == "fifo" ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
        }
    }
    EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
}

// An input that is not a regular file is refused at once; a FIFO with no
// writer never blocks.
TEST_F(ToolPaths, InputThatIsNotAFileIsRefused) {
    ASSERT_EQ(::mkfifo(F("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(F("folder").c_str(), 0755), 0);
    for (const std::string& in : {F("fifo"), F("folder"), std::string("/dev/zero")}) {
        SCOPED_TRACE(in);
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), in}, {.timeoutSeconds = 20});
        ExpectFatal(r);
        EXPECT_NE(r.err.find("ERROR_BAD_FORMAT"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(F("out.wmv")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(F("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
}

// A symbolic link as output: the file it points to gets the join, the link
// stays a link. A name of 255 bytes works on both roads.
TEST_F(ToolPaths, LinksAndLongNames) {
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        WriteAll(F("target.wmv"), {'o', 'l', 'd'});
        std::filesystem::remove(F("link.wmv"));
        std::filesystem::create_symlink("target.wmv", F("link.wmv"));
        ToolResult r = Run({"-10", F("link.wmv"), In("a.wmv"), In(second)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(F("link.wmv")));
        EXPECT_TRUE(Decodes(F("target.wmv")));
        EXPECT_GT(std::filesystem::file_size(F("target.wmv")), 1000u);

        const std::string longName = F(std::string(251, 'n') + ".wmv");
        r = Run({"-10", longName, In("a.wmv"), In(second)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Decodes(longName));
        std::filesystem::remove(longName);
        EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
    }
}

// No thread to be had, or no memory where a chunk of video or a stream
// starts encoding: on both roads a fatal error with its HRESULT within
// seconds, no hang, no abort, no temporary file, no output.
TEST_F(ToolPaths, NoThreadOrNoMemoryIsAFatalErrorOnBothRoads) {
    struct Case {
        const char* faults;  // RK_INJECT_FAULTS
        const char* second;  // b.wmv: the direct road; other.wmv: recompression
    } cases[] = {
        {"thread-launch=100000", "b.wmv"},
        {"thread-launch=100000", "other.wmv"},
        {"chunk-worker=100000", "other.wmv"},
        {"stream-encoding=1", "other.wmv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " joining " + c.second);
        ::setenv("RK_INJECT_FAULTS", c.faults, 1);
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In(c.second)}, {.timeoutSeconds = 20});
        ::unsetenv("RK_INJECT_FAULTS");
        ExpectFatal(r);
        EXPECT_NE(r.err.find("HRESULT: 0x"), std::string::npos) << r.err;
        EXPECT_LT(r.seconds, 20);
        EXPECT_FALSE(std::filesystem::exists(F("out.wmv")));
        EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
    }
}

// A file-size limit below the output's size is an ordinary write failure.
TEST_F(ToolPaths, FileSizeLimitIsAFatalError) {
    WriteAll(F("out.wmv"), {'o', 'l', 'd'});
    const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In("b.wmv")}, {.fileSizeLimit = 20000});
    ExpectFatal(r);
    EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
}

// A protected input joined with a clean clip: the direct road refuses it,
// the recompression road's probe refuses it too; nothing is written.
TEST_F(ToolPaths, ProtectedInputIsAFatalError) {
    for (const auto kind : {wmf_test::Encryption::Content, wmf_test::Encryption::ExtendedContent}) {
        std::filesystem::copy_file(In("b.wmv"), F("locked.wmv"), std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(wmf_test::AddEncryptionObject(F("locked.wmv"), kind));
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), F("locked.wmv")});
        ExpectFatal(r);
        EXPECT_NE(r.err.find("NS_E_PROTECTED_CONTENT"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(F("out.wmv")));
        EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
    }
}

// A stop signal while the output is being written: the temporary file goes,
// an existing output stays, and the status is 128 + the signal's number.
TEST_F(ToolPaths, StopSignalsRemoveTheTemporaryFile) {
    const std::string clip = " -f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi -i sine=duration=20 ";
    ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv2 -c:a wmav2 " + Quote(F("long1.wmv"))));
    ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv1 -c:a wmav2 " + Quote(F("long2.wmv"))));
    for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(signo);
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        const pid_t pid = StartTool({"-17", F("out.wmv"), F("long1.wmv"), F("long2.wmv")}, F("stderr.txt"));
        ASSERT_GT(pid, 0);
        // Once the temporary file exists, the output is being written.
        for (int i = 0; i < 2000 && TemporaryFiles(m_dir.Path()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(TemporaryFiles(m_dir.Path()).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, signo);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        EXPECT_FALSE(r.bTimedOut);
        EXPECT_FALSE(r.bSignaled);
        EXPECT_EQ(r.status, 128 + signo) << r.err;
        EXPECT_EQ(r.err.find('\033'), std::string::npos) << "no terminal control where standard error is a file";
        EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
        EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
}

}  // namespace
}  // namespace rk::robustness
