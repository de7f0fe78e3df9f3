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

// Copies an ASF file with a Padding Object of `size` bytes put first in its
// Header Object, whose size and object count grow to match; the padding's
// body is a hole, so the copy takes little more room than the original.
bool AddSparsePadding(const std::string& from, const std::string& to, std::uint64_t size) {
    std::vector<unsigned char> file = ReadAll(from);
    if (file.size() < 30) return false;
    auto get = [&file](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | file[at + i];
        return v;
    };
    auto put = [](unsigned char* p, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Header Object: GUID, QWORD size, DWORD object count, two reserved bytes.
    put(&file[16], get(16, 8) + size, 8);
    put(&file[24], get(24, 4) + 1, 4);
    // The Padding Object's GUID in its on-disk byte order, then its QWORD size.
    unsigned char padding[24] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                 0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
    put(padding + 16, size, 8);
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(file.data(), 1, 30, out) == 30 && std::fwrite(padding, 1, sizeof padding, out) == sizeof padding &&
              std::fseek(out, static_cast<long>(size - sizeof padding), SEEK_CUR) == 0 &&
              std::fwrite(file.data() + 30, 1, file.size() - 30, out) == file.size() - 30;
    return std::fclose(out) == 0 && ok;
}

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

// An input cut short while it is being read fails the run; the output stays
// as it was. The tool stops itself at a point of its own, where the reader
// that must still read the first input to its end has read only the start
// of it: on the direct road when the output's first block is written, on
// the recompression road when the first run of pictures starts decoding
// (with a fixed number of runs in flight, each holding a few pictures).
// Wherever the other readers have got meanwhile, a cut in the middle of the
// input is still ahead of that one.
TEST_F(ToolLongRuns, InputCutShortIsAFatalError) {
    for (const bool bDirect : {true, false}) {
        SCOPED_TRACE(bDirect ? "direct" : "recompression");
        std::filesystem::copy_file(In("long1.wmv"), F("cut.wmv"), std::filesystem::copy_options::overwrite_existing);
        const auto size = std::filesystem::file_size(F("cut.wmv"));
        WriteAll(F("out.wmv"), {'o', 'l', 'd'});
        std::vector<std::string> words = {"-10", F("out.wmv"), F("cut.wmv"), In(bDirect ? "long1.wmv" : "long2.wmv")};
        ::setenv("RK_INJECT_FAULTS", bDirect ? "block-writer=stop" : "decode-run=stop", 1);
        ::setenv("REELKNIT_THREADS", "2", 1);
        const pid_t pid = StartTool(words, F("stderr.txt"));
        ::unsetenv("RK_INJECT_FAULTS");
        ::unsetenv("REELKNIT_THREADS");
        const bool bStopped = WaitUntilStopped(pid);
        if (bStopped) std::filesystem::resize_file(F("cut.wmv"), size / 2);
        ::kill(pid, SIGCONT);
        const ToolResult r = WaitTool(pid, F("stderr.txt"));
        ASSERT_TRUE(bStopped) << "the tool did not stop at its pause: " << r.err;
        ExpectFatal(r);
        EXPECT_NE(r.err.find("ERROR_HANDLE_EOF"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(F("out.wmv")), (std::vector<unsigned char>{'o', 'l', 'd'}));
        std::filesystem::remove(F("cut.wmv"));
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
    ASSERT_TRUE(AddSparsePadding(In("a.wmv"), F("padded.wmv"), 255ull << 20));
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

}  // namespace
}  // namespace rk::robustness
