// Outputs and inputs that are not plain files, limits and interrupts, run
// through the tool itself: each is refused or cleaned up, never leaves a
// temporary file, and never changes what was there before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/robustness/tool_run.h"
#include "tests/support/asf_patch.h"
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

// A target whose path nearly fills the limit, so that a temporary name
// beside it would not fit: the finished file is named and renamed in its
// folder, and the join lands, on both roads, with nothing left beside it.
TEST_F(ToolPaths, OutputPathNearTheLimit) {
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        const std::string target = DeepPath(m_dir.Path(), 4090);
        const std::string folder = target.substr(0, target.rfind('/'));
        const ToolResult r = Run({"-10", target, In("a.wmv"), In(second)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Decodes(target));
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{target.substr(folder.size() + 1)});
        std::filesystem::remove(target);
    }
}

// A stop signal while the finished output is being put in place: before
// the rename the run ends with 128 + n and the target is as it was; after
// it the target is the join and the run ends 0, on both roads.
TEST_F(ToolPaths, StopSignalDuringTheCommit) {
    for (const char* second : {"b.wmv", "other.wmv"}) {
        for (const bool bBefore : {true, false}) {
            SCOPED_TRACE(std::string(second) + (bBefore ? ", before the rename" : ", after the rename"));
            WriteAll(F("out.wmv"), {'o', 'l', 'd'});
            ::setenv("RK_INJECT_FAULTS", bBefore ? "stop-before-rename=1" : "stop-after-rename=1", 1);
            const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In(second)});
            ::unsetenv("RK_INJECT_FAULTS");
            EXPECT_FALSE(r.bSignaled);
            EXPECT_EQ(r.status, bBefore ? 128 + SIGTERM : 0) << r.err;
            if (bBefore) {
                EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
            } else {
                EXPECT_TRUE(Decodes(F("out.wmv")));
            }
            EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
        }
    }
}

// Standard output as the output when it is a pipe: refused, and the line
// naming the file says what it is.
TEST_F(ToolPaths, PipeAsOutputIsNamed) {
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        const ToolResult r = Run({"-10", "/dev/stdout", In("a.wmv"), In(second)}, {.bPipeOut = true});
        ExpectFatal(r);
        EXPECT_NE(r.err.find("E_ACCESSDENIED"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nwarning: /dev/stdout: cannot be written: '/dev/stdout' is a pipe"), std::string::npos) << r.err;
    }
}

// A run that fails because of one input names it once, after the tool's
// own lines; a run that does not fail names nothing.
TEST_F(ToolPaths, FailingInputIsNamed) {
    ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), F("missing.wmv")});
    ExpectFatal(r);
    const std::string line = "\nwarning: " + F("missing.wmv") + ": cannot be read: ";
    const std::size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\nwarning: ", at + 1), std::string::npos) << r.err;
    EXPECT_GT(at, r.err.rfind("Fatal Error!")) << r.err;
    r = Run({"-10", F("out.wmv"), In("a.wmv"), In("other.wmv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
}

// REELKNIT_THREADS outside 1 to 64, or not a number: one warning line,
// and the run goes on with the cores it may use.
TEST_F(ToolPaths, UnusableThreadsSettingIsSaidOnce) {
    const struct {
        const char* value;
        bool bWarned;
    } cases[] = {{"0", true}, {"65", true}, {"-3", true}, {"junk", true}, {"8x", true}, {"8", false}, {"64", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("REELKNIT_THREADS", c.value, 1);
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In("other.wmv")});
        ::unsetenv("REELKNIT_THREADS");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string line = std::string("warning: REELKNIT_THREADS='") + c.value + "' is not a number from 1 to 64";
        const std::size_t at = r.err.find(line);
        EXPECT_EQ(at != std::string::npos, c.bWarned) << r.err;
        EXPECT_EQ(r.err.find("REELKNIT_THREADS", at == std::string::npos ? 0 : at + line.size()), std::string::npos) << r.err;
    }
}

// No thread to be had, or no memory on one of a road's threads: on both
// roads a fatal error with its HRESULT within seconds, no hang, no abort,
// no temporary file, no output. The direct road reads on a thread and
// writes on the block writer's; decoding ahead, chunk workers and stream
// encoding are the recompression road's. A failed direct road falls back
// to recompression, so its faults stay armed for both.
TEST_F(ToolPaths, NoThreadOrNoMemoryIsAFatalErrorOnBothRoads) {
    struct Case {
        const char* faults;  // RK_INJECT_FAULTS
        const char* second;  // b.wmv: the direct road; other.wmv: recompression
    } cases[] = {
        {"thread-launch=100000", "b.wmv"},
        {"thread-launch=100000", "other.wmv"},
        {"block-writer=100000", "b.wmv"},
        {"block-writer=1", "other.wmv"},
        {"decode-run=1", "other.wmv"},
        {"decode-run=100000", "other.wmv"},
        {"chunk-worker=100000", "other.wmv"},
        {"chunk-worker=1", "other.wmv"},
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

// Long clips for runs caught in the middle: noise keeps the direct road's
// copy large, so that it is still writing when it is stopped.
class ToolLongRuns : public ToolPaths {
protected:
    static void SetUpTestSuite() {
        ToolPaths::SetUpTestSuite();
        const std::string clip = " -f lavfi -i testsrc=size=320x240:rate=25:duration=20,noise=alls=60:allf=t -f lavfi -i sine=duration=20 ";
        ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv2 -q:v 3 -c:a wmav2 " + Quote(s_dir->File("long1.wmv"))));
        ASSERT_TRUE(Ffmpeg(clip + "-c:v wmv1 -q:v 3 -c:a wmav2 " + Quote(s_dir->File("long2.wmv"))));
    }
    // The inputs of a long run on each road.
    static std::vector<std::string> Inputs(bool bDirect) {
        if (!bDirect) return {In("long1.wmv"), In("long2.wmv")};
        return std::vector<std::string>(8, In("long1.wmv"));
    }
};

// A stop signal while the output is being written: the file goes, an
// existing output stays, and the status is 128 + the signal's number.
TEST_F(ToolLongRuns, StopSignalsRemoveTheTemporaryFile) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(signo);
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        std::vector<std::string> words = {"-17", F("out.wmv")};
        for (const std::string& in : Inputs(false)) words.push_back(in);
        const pid_t pid = StartTool(words, F("stderr.txt"));
        ASSERT_TRUE(StopWhileWriting(pid, m_dir.Path()));
        ::kill(pid, signo);
        ::kill(pid, SIGCONT);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        EXPECT_FALSE(r.bTimedOut);
        EXPECT_FALSE(r.bSignaled);
        EXPECT_EQ(r.status, 128 + signo) << r.err;
        EXPECT_EQ(r.err.find('\033'), std::string::npos) << "no terminal control where standard error is a file";
        EXPECT_EQ(m_dir.List().size(), 2u);  // out.wmv and stderr.txt
        EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
}

// SIGKILL cannot be handled: the output is anonymous until complete, so
// nothing of the killed run remains, on either road.
TEST_F(ToolLongRuns, KilledRunLeavesNothing) {
    for (const bool bDirect : {true, false}) {
        SCOPED_TRACE(bDirect ? "direct" : "recompression");
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        std::vector<std::string> words = {"-10", F("out.wmv")};
        for (const std::string& in : Inputs(bDirect)) words.push_back(in);
        const pid_t pid = StartTool(words, F("stderr.txt"));
        ASSERT_TRUE(StopWhileWriting(pid, m_dir.Path()));
        ::kill(pid, SIGKILL);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        EXPECT_TRUE(r.bSignaled);
        EXPECT_EQ(r.signal, SIGKILL);
        EXPECT_EQ(m_dir.List().size(), 2u);  // out.wmv and stderr.txt
        EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
}

// The output's folder moved away while the run writes: the run fails, on
// both roads, and leaves nothing in the moved folder, none under the old
// name, and nothing in a new folder of the old name (the direct road's
// failure falls back to recompression, which must not write there).
TEST_F(ToolLongRuns, MovedOutputFolderLeavesNothing) {
    for (const bool bDirect : {true, false}) {
        SCOPED_TRACE(bDirect ? "direct, a new folder of the old name" : "recompression");
        std::filesystem::create_directory(F("sub"));
        WriteAll(F("sub/out.wmv"), {'o', 'l', 'd'});
        std::vector<std::string> words = {"-10", F("sub/out.wmv")};
        for (const std::string& in : Inputs(bDirect)) words.push_back(in);
        const pid_t pid = StartTool(words, F("stderr.txt"));
        ASSERT_TRUE(StopWhileWriting(pid, F("sub")));
        std::filesystem::rename(F("sub"), F("moved"));
        if (bDirect) std::filesystem::create_directory(F("sub"));
        ::kill(pid, SIGCONT);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        ExpectFatal(r);
        EXPECT_NE(r.err.find("ERROR_PATH_NOT_FOUND"), std::string::npos) << r.err;
        EXPECT_EQ(ListFolder(F("moved")), std::vector<std::string>{"out.wmv"});
        EXPECT_EQ(ReadAll(F("moved/out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
        EXPECT_EQ(std::filesystem::exists(F("sub")), bDirect);
        if (bDirect) {
            EXPECT_TRUE(ListFolder(F("sub")).empty());
        }
        std::filesystem::remove_all(F("moved"));
        std::filesystem::remove_all(F("sub"));
    }
}

// An input that changes during the run fails it, ERROR_HANDLE_EOF, and the
// output stays as it was: cut short, or rewritten in place to the same size
// with its modification time set back (only its change time moves), while
// it is being read; or cut after it was probed, while the input before it
// is joined (recompression opens it again only then). The tool stops itself
// at a point of its own, where the reader that must still read the first
// input to its end has read only the start of it: on the direct road when
// the output's first block is written, on the recompression road when the
// first run of pictures starts decoding (with a fixed number of runs in
// flight, each holding a few pictures). Wherever the other readers have got
// meanwhile, a change in the middle of an input is still ahead of that one.
TEST_F(ToolLongRuns, InputChangedDuringTheRunIsAFatalError) {
    enum class Change { Cut, Rewritten };
    struct Case {
        bool bDirect;
        bool bFirst;  // the input read when stopped, else the one after it
        Change change;
    } cases[] = {
        {true, true, Change::Cut},       {false, true, Change::Cut},       {true, true, Change::Rewritten},
        {false, true, Change::Rewritten}, {true, false, Change::Cut},      {false, false, Change::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bDirect ? "direct" : "recompression") + (c.bFirst ? ", first input " : ", second input ") +
                     (c.change == Change::Cut ? "cut" : "rewritten"));
        const std::string other = In(c.bDirect ? "long1.wmv" : "long2.wmv");
        std::filesystem::copy_file(c.bFirst ? In("long1.wmv") : other, F("changed.wmv"),
                                   std::filesystem::copy_options::overwrite_existing);
        const auto size = std::filesystem::file_size(F("changed.wmv"));
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        std::vector<std::string> words = {"-10", F("out.wmv"), F("changed.wmv"), other};
        if (!c.bFirst) words = {"-10", F("out.wmv"), In("long1.wmv"), F("changed.wmv")};
        ::setenv("RK_INJECT_FAULTS", c.bDirect ? "block-writer=stop" : "decode-run=stop", 1);
        ::setenv("REELKNIT_THREADS", "2", 1);
        const pid_t pid = StartTool(words, F("stderr.txt"));
        ::unsetenv("RK_INJECT_FAULTS");
        ::unsetenv("REELKNIT_THREADS");
        const bool bStopped = WaitUntilStopped(pid);
        const auto at = size / 2;
        if (bStopped && c.change == Change::Cut) std::filesystem::resize_file(F("changed.wmv"), at);
        if (bStopped && c.change == Change::Rewritten) {
            const auto when = std::filesystem::last_write_time(F("changed.wmv"));
            std::vector<unsigned char> bytes = ReadAll(F("changed.wmv"));
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4000, 0xFF);
            WriteAll(F("changed.wmv"), bytes);
            std::filesystem::last_write_time(F("changed.wmv"), when);
        }
        ::kill(pid, SIGCONT);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        ASSERT_TRUE(bStopped) << "the tool did not stop at its pause: " << r.err;
        ExpectFatal(r);
        EXPECT_NE(r.err.find("ERROR_HANDLE_EOF"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("warning: " + F("changed.wmv") + ": cannot be read: "), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
        std::filesystem::remove(F("changed.wmv"));
        EXPECT_EQ(m_dir.List().size(), 2u);  // out.wmv and stderr.txt
    }
}

// The output named as one of the inputs, however: the readers hold their
// files, so writing the output fails with a sharing violation on both
// roads, and the input stays byte for byte.
TEST_F(ToolPaths, OutputThatIsAnInputIsRefused) {
    std::filesystem::copy_file(In("a.wmv"), F("a.wmv"));
    const auto before = ReadAll(F("a.wmv"));
    std::filesystem::create_symlink("a.wmv", F("link.wmv"));
    std::filesystem::create_hard_link(F("a.wmv"), F("hard.wmv"));
    ASSERT_EQ(::mkdir(F("mnt").c_str(), 0755), 0);
    const bool bMounted = ::mount(m_dir.Path().c_str(), F("mnt").c_str(), nullptr, MS_BIND, nullptr) == 0;
    std::vector<std::string> outputs = {F("a.wmv"), m_dir.Path() + "/./a.wmv", F("link.wmv"), F("hard.wmv")};
    if (bMounted) outputs.push_back(F("mnt/a.wmv"));
    const auto entries = m_dir.List().size();
    for (const char* second : {"b.wmv", "other.wmv"}) {
        for (const std::string& out : outputs) {
            SCOPED_TRACE(out + " after " + second);
            const ToolResult r = Run({"-10", out, F("a.wmv"), In(second)});
            ExpectFatal(r);
            EXPECT_EQ(r.status, 0x20);
            EXPECT_NE(r.err.find("ERROR_SHARING_VIOLATION"), std::string::npos) << r.err;
            EXPECT_EQ(ReadAll(F("a.wmv")), before);
            EXPECT_EQ(m_dir.List().size(), entries + 1);  // and stderr.txt
        }
    }
    if (bMounted) ::umount2(F("mnt").c_str(), MNT_DETACH);
    if (!bMounted) GTEST_SKIP() << "no bind mount here; the other names were tested";
}

// An existing output keeps its mode (and, where the process may set them,
// its owner and group) on both roads.
TEST_F(ToolPaths, OutputKeepsItsModeAndOwner) {
    const bool bRoot = ::geteuid() == 0;
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(F("out.wmv").c_str(), 0600), 0);
        if (bRoot) {
            ASSERT_EQ(::chown(F("out.wmv").c_str(), 65534, 65534), 0);
        }
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In(second)});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(F("out.wmv").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (bRoot) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_TRUE(Decodes(F("out.wmv")));
    }
}

// A header padded with a 255 MB Padding Object, in a sparse file: only what
// is parsed is read, on both roads. The peak stays that of the same join
// without the padding (and, without a sanitizer's shadow memory, under
// 48 MB).
TEST_F(ToolPaths, HugePaddingIsNotRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool bSanitized = true;
#else
    constexpr bool bSanitized = false;
#endif
    ASSERT_TRUE(rk::testsupport::WriteSparse(ReadAll(In("a.wmv")), F("padded.wmv"), {rk::testsupport::PaddingObject(255ull << 20)}, {}));
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        const ToolResult plain = Run({"-10", F("out.wmv"), In("a.wmv"), In(second)});
        EXPECT_EQ(plain.status, 0) << plain.err;
        const ToolResult r = Run({"-10", F("out.wmv"), F("padded.wmv"), In(second)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Decodes(F("out.wmv")));
        EXPECT_LT(r.maxRssKb, plain.maxRssKb + 16 * 1024);
        if (!bSanitized) {
            EXPECT_LT(r.maxRssKb, 48 * 1024);
        }
    }
}

// Objects that count millions of entries in a sparse file: a Codec List of
// 26 M empty entries (208 MB), and four Index Objects of 15 M entries each
// (60 MB each) after the data. Each costs what its distinct entries hold,
// not what it counts: on both roads the join succeeds within the peak of
// the same join without them, also under a 1 GB address-space limit
// (where a sanitizer's shadow memory allows one).
TEST_F(ToolPaths, CountedEntriesCostWhatTheyHold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr long kAddressLimit = -1;
#else
    constexpr long kAddressLimit = 1l << 30;
#endif
    using rk::testsupport::SparseObject;
    const std::vector<SparseObject> indexes(4, rk::testsupport::IndexOfZeroEntries(15'000'000));
    const auto clip = ReadAll(In("a.wmv"));
    ASSERT_TRUE(rk::testsupport::WriteSparse(clip, F("codecs.wmv"), {rk::testsupport::CodecListOfEmptyEntries(26'000'000)}, {}));
    ASSERT_TRUE(rk::testsupport::WriteSparse(clip, F("indexes.wmv"), {}, indexes));
    for (const char* second : {"b.wmv", "other.wmv"}) {
        const ToolResult plain = Run({"-10", F("out.wmv"), In("a.wmv"), In(second)});
        EXPECT_EQ(plain.status, 0) << plain.err;
        for (const char* amplified : {"codecs.wmv", "indexes.wmv"}) {
            SCOPED_TRACE(std::string(amplified) + " joined with " + second);
            const ToolResult r = Run({"-10", F("out.wmv"), F(amplified), In(second)}, {.addressSpaceLimit = kAddressLimit});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Decodes(F("out.wmv")));
            EXPECT_LT(r.maxRssKb, plain.maxRssKb + 16 * 1024);
        }
    }
}

// Memory that runs out while an input is parsed ends the run with
// E_OUTOFMEMORY, on both roads, and nothing is written.
TEST_F(ToolPaths, NoMemoryForAnInputsHeaderIsE_OUTOFMEMORY) {
    for (const char* second : {"b.wmv", "other.wmv"}) {
        SCOPED_TRACE(second);
        ::setenv("RK_INJECT_FAULTS", "file-parse=100000", 1);
        const ToolResult r = Run({"-10", F("out.wmv"), In("a.wmv"), In(second)}, {.timeoutSeconds = 20});
        ::unsetenv("RK_INJECT_FAULTS");
        ExpectFatal(r);
        EXPECT_EQ(r.status, 14) << r.err;  // the low byte of 0x8007000E
        EXPECT_NE(r.err.find("E_OUTOFMEMORY"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(F("out.wmv")));
        EXPECT_TRUE(TemporaryFiles(m_dir.Path()).empty());
    }
}

}  // namespace
}  // namespace rk::robustness
